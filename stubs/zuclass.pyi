"""A game's reflection system for Python scripts.

Turns class-definition XML dumps into class databases, reads object files
into Python objects whose fields are attributes, renders them as JSON or
XML, writes them back, parses navigation graphs and ``poi.dat``, and gives
the game's string hashes and field flags.

Errors, in general:

- Files that cannot be read or are malformed raise ``OSError`` or the
  subclass for the system error (``FileNotFoundError``, ``FileExistsError``,
  ...); ``parse_nav`` and ``parse_poi`` always raise plain ``OSError``. A
  path containing a NUL byte raises plain ``OSError``.
- A failed read, load, conversion or merge keeps its exact message and
  type and carries an exception note (``e.__notes__``) saying what was being
  read and where it stopped: "while reading a.bin: stopped at bit 1234
  (byte 154) in field m_health of class Creature", "while loading
  classes.cdb: stopped at byte 88", "while converting defs.xml: at line 3,
  column 7".
- Wrong arguments raise ``TypeError`` (``OverflowError`` for integers out of
  range).
- ``InternalError`` (a ``BaseException``) means a broken invariant, which a
  damaged class database can also lead to.
"""

import os
import sys
from collections.abc import Iterator, Sequence
from typing import Any, ClassVar, Literal, Self, TypeAlias, TypedDict, final, type_check_only

# The readers take any bytes-like object; before 3.12 there is no type that
# says so, and these are the common ones.
if sys.version_info >= (3, 12):
    from collections.abc import Buffer as _Buffer
else:
    _Buffer: TypeAlias = bytes | bytearray | memoryview

_StrPath: TypeAlias = str | os.PathLike[str]

__version__: str

# ------------------------------------------------------------------ errors

class InternalError(BaseException):
    """A broken internal invariant of zuclass. Derives from BaseException so that it is not swallowed by `except Exception`.

    Besides a bug, a damaged class database can lead to it: a class or field
    without a name, a field of unknown kind in ``create_class``, two fields
    of one name and different kinds in a rendering. A value of the wrong
    type in a field being rendered by ``to_json`` or ``to_xml`` raises it too.
    """

# ---------------------------------------------------------- module functions

def load_classes(client_defs: _StrPath) -> DynamicClassTable:
    """Load a class database (a ``.cdb`` file) into a class table.

    The same as ``DynamicClassTable(client_defs)``.

    Args:
        client_defs: path of the class database.

    Returns:
        The loaded class table.

    Raises:
        OSError: the file cannot be read or is not a valid class database
            (``FileNotFoundError`` and the like for system errors).
        TypeError: ``client_defs`` is neither ``str`` nor ``os.PathLike``.
    """

def convert_xml_to_cdb(path: _StrPath, output: _StrPath, mode: Mode = ...) -> None:
    """Convert a class-definition XML dump into a new class database.

    Once per game version: the database is what ``load_classes`` reads. The
    output file is never overwritten and never left half-written.

    Args:
        path: the class-definition XML dump.
        output: the class database to create; it must not exist yet.
        mode: the game edition, whose string hash gives class and enum ids
            (default ``Mode.Velmor``).

    Raises:
        FileExistsError: ``output`` already exists.
        OSError: the dump cannot be read or is malformed, or ``output`` is a
            directory or cannot be written.
        TypeError: a path is neither ``str`` nor ``os.PathLike``, or
            ``mode`` is not a ``Mode``.
    """

def merge_cdb_defs(client_defs_path: _StrPath, server_defs_path: _StrPath, output_path: _StrPath) -> None:
    """Merge a client's and a server's class databases into a new one.

    Every client class, extended by the fields only the server knows, plus
    every class only the server has. The output file is never overwritten
    and never left half-written.

    Args:
        client_defs_path: the client's class database.
        server_defs_path: the server's class database, of the same edition.
        output_path: the class database to create; it must not exist yet.

    Raises:
        FileExistsError: ``output_path`` already exists.
        OSError: an input cannot be read or is malformed, the two databases
            are of different editions, or ``output_path`` is a directory or
            cannot be written.
        TypeError: an argument is neither ``str`` nor ``os.PathLike``.
    """

def vel_hash_string(input: str) -> int:
    """The Velmor edition's string hash of ``input``'s UTF-8 bytes.

    Velmor class and enum ids are this hash of their full names
    (``vel_hash_string("class Creature")``).

    Args:
        input: the text to hash.

    Returns:
        The hash, an unsigned 32-bit integer.

    Raises:
        TypeError: ``input`` is not a ``str``.
        UnicodeEncodeError: ``input`` holds a lone surrogate.
    """

def light_hash_string(input: str) -> int:
    """The light string hash of ``input``'s UTF-8 bytes.

    The Quorin edition's name hash, and the field-name part of every field
    hash. 0 for empty text or text starting with a NUL character.

    Args:
        input: the text to hash.

    Returns:
        The hash, an unsigned integer below 2**31.

    Raises:
        TypeError: ``input`` is not a ``str``.
        UnicodeEncodeError: ``input`` holds a lone surrogate.
    """

def hash_field_type(field_name: str, field_type_name: str, mode: Mode = ...) -> int:
    """The hash that identifies a field in property streams.

    The edition's hash of the type text plus the light hash of the field
    name.

    Args:
        field_name: the field's name, ``"m_health"``.
        field_type_name: the field's type text, verbatim, ``"int"``.
        mode: the game edition (default ``Mode.Velmor``).

    Returns:
        The field hash, an unsigned 32-bit integer.

    Raises:
        TypeError: a name is not a ``str``, or ``mode`` is not a ``Mode``.
        UnicodeEncodeError: a name holds a lone surrogate.
    """

def parse_nav(path: _StrPath) -> NavFile:
    """Parse a navigation graph file (zlib-compressed, ``zone_nav`` or ``zone_map`` layout).

    Args:
        path: the navigation file.

    Returns:
        The parsed graph.

    Raises:
        OSError: the file cannot be read, does not inflate or is cut short
            (always plain ``OSError``). When the file was read but does not
            parse, a note says so and, where its first bytes tell, what it
            looks like instead: "while reading a.dat: expected a navigation
            graph file; this looks like a poi.dat file".
        TypeError: ``path`` is neither ``str`` nor ``os.PathLike``.
    """

def parse_poi(path: _StrPath) -> PoiFile:
    """Parse a `poi.dat` file and return a :class:`PoiFile` object.

    Args:
        path: the ``poi.dat`` file.

    Returns:
        The parsed points of interest.

    Raises:
        OSError: the file cannot be read, is cut short or holds invalid
            UTF-8 (always plain ``OSError``). When the file was read but
            does not parse, a note says so and, where its first bytes tell,
            what it looks like instead: "while reading zone.nav: expected a
            poi.dat file; this looks like a navigation graph file" (or an
            object file, or an empty file).
        TypeError: ``path`` is neither ``str`` nor ``os.PathLike``.
    """

def diff_cdb(old_path: _StrPath, new_path: _StrPath) -> dict[str, Any]:
    """What changed between two class databases (of any editions), as plain data ready for json.dumps.

    Classes pair by id, then by name (so databases of two editions pair);
    fields pair by hash, then by name (a retyped field keeps its name).
    The result::

        {"same": bool,
         "old": {"edition", "classes", "enums"}, "new": {...},
         "classes": {"added": [{"id", "name", "base", "fields": [{"name", "type", "flags"}]}],
                     "removed": [...],
                     "changed": [{"id", "name", ["old_id"], ["base": {"old", "new"}],
                                  "fields": [{"change": "added" | "removed", "name", "type", "flags"}
                                             | {"change": "retyped" | "reflagged", "name", "old", "new"}]}]},
         "enums": {"added": [...], "removed": [...],
                   "changed": [{"id", "name", ["old_id"], "options": [...]}]},
         "bit_flags": {"changed": [{"fields": ["class A.m_flags"], "options": [...]}]}}

    with options ``{"change": "added" | "removed", "name", "value"}`` or
    ``{"change": "renumbered", "name", "old", "new"}``. A class added or
    removed whole carries its base class (``""`` when it has none) and its
    own fields in definition order. Types read like
    ``"I32"``, ``"Vector<SharedPointer<Class(class Item)>>"``; flags like
    ``"SAVE | COPY"``.

    Args:
        old_path: the earlier class database.
        new_path: the later class database.

    Returns:
        The changes; ``result["same"]`` is True when there are none.

    Raises:
        OSError: a database cannot be read or is malformed (a note names it).
        TypeError: a path is neither ``str`` nor ``os.PathLike``.
    """

def diff_objects(old: PyZUDynamicClass | UnknownClass | None,
                 new: PyZUDynamicClass | UnknownClass | None) -> list[ObjectChange]:
    """What changed between two objects as read, as a list of changes in plain data.

    Each change is ``{"field", "old", "new"}``: ``field`` is the path from
    the root (``"m_items[3].m_damage"``, ``"__unknownfields__[0x1234abcd]"``;
    ``""`` for the root itself), ``old`` and ``new`` the values as
    ``json.loads(obj.to_json())`` shows them (numbers, strings, enum names,
    lists, a nested object whole with its ``"__class__"``, and its
    ``"__unknownfields__"`` as hash to hex bytes when it has any; an unknown
    field's bytes as hex). ``old`` is absent for a field or item only the
    new object has, ``new`` for one only the old has. An object whose class
    changed is one change that also carries ``old_class`` and
    ``new_class``. Objects of one class compare field by field by name, so
    objects read with two databases (two versions of a game) compare too;
    a retyped field compares its values as rendered. Lists are aligned on
    their equal items: an item inserted in the middle is one added item
    (indexed in the new list), a removed one is indexed in the old list,
    and items changed in place are compared inside. Equal objects give
    ``[]``::

        for change in zuclass.diff_objects(old, new):
            print(change["field"], change.get("old"), "->", change.get("new"))

    Args:
        old: the earlier object: a dynamic object, an ``UnknownClass`` or None.
        new: the later object, likewise.

    Returns:
        The changes, in field order.

    Raises:
        TypeError: a side is not an object as read.
        RuntimeError: an object nests deeper than the reader allows.
    """

@type_check_only
class ObjectChange(TypedDict, total=False):
    """A change of ``diff_objects``."""

    field: str
    """The path of the field or item from the root."""
    old: Any
    """The value before (absent for a field or item that was added)."""
    new: Any
    """The value after (absent for a field or item that was removed)."""
    old_class: str
    """The class before, when the change is of a class."""
    new_class: str
    """The class after, when the change is of a class."""

# ------------------------------------------------------------- class tables

@final
class DynamicClassTable:
    """A loaded class database: the game's class descriptions.

    Readers and writers work against one; objects keep theirs alive.
    """

    def __new__(cls, class_defs: _StrPath) -> Self:
        """Load the class database at ``class_defs`` (as ``load_classes`` does).

        Raises:
            OSError: the file cannot be read or is not a valid class
                database.
            TypeError: ``class_defs`` is neither ``str`` nor ``os.PathLike``.
        """

    def create_class(self, class_: str, /) -> PyZUDynamicClass | None:
        """A new object of the named class, filled with its declared defaults.

        Container fields start as empty lists, object fields as default
        objects (``None`` where a class would contain itself again). The
        object has no ``__unknownfields__``.

        Args:
            class_: the full class name, ``"class Creature"``.

        Returns:
            The new object, or ``None`` (with a warning logged) when the table
            has no such class.

        Raises:
            TypeError: the name is not a ``str``.
            InternalError: the class database is damaged (a nameless field,
                a field of unknown kind).
        """

    def create_class_by_id(self, hash: int) -> PyZUDynamicClass | None:
        """A new object of the class with that id, filled with its declared defaults.

        Args:
            hash: the class id, the edition's hash of the class name.

        Returns:
            The new object, or ``None`` (with a warning logged) when the table
            has no such class.

        Raises:
            TypeError: ``hash`` is not an integer.
            OverflowError: ``hash`` is not an unsigned 32-bit integer.
            InternalError: the class database is damaged.
        """

    @property
    def class_count(self) -> int:
        """The number of classes in the table (of distinct ids: a later class of an id replaces an earlier one)."""

    def classes(self) -> list[ClassInfo]:
        """The table's classes as plain data, in ascending id order, ready for json.dumps.

        Each class is ``{"id", "name", "base", "base_id", "server_only",
        "fields"}`` and each of its own fields, in definition order,
        ``{"name", "hash", "type", "kind", "container", "storage", "flags",
        "flags_word", "server_only"}``. Types and flags are the texts
        ``diff_cdb`` shows (``"Vector<Class(class Item)*>"``, ``"SAVE |
        COPY"``). A name the database leaves out is ``None``. A new list on
        every call::

            for cls in table.classes():
                print(cls["name"], [f["name"] for f in cls["fields"]])
        """

    def enums(self) -> list[EnumInfo]:
        """The table's enums as plain data, in ascending id order: ``{"id", "name", "kind", "options"}``.

        Each option is ``{"name", "value"}`` in definition order; an option
        that stands for another has that one's value (``None`` when the
        reference leads nowhere). A new list on every call.
        """

@type_check_only
class ClassInfo(TypedDict):
    """A class of ``DynamicClassTable.classes()``."""

    id: int
    """The class id, the edition's hash of the name."""
    name: str | None
    """The full name, ``"class Creature"``."""
    base: str | None
    """The base class's name; ``None`` when there is none or the table lacks it."""
    base_id: int | None
    """The base class's id as stored, whether or not the table has it; ``None`` when there is none."""
    server_only: bool
    fields: list[FieldInfo]
    """The class's own fields (not its base classes'), in definition order."""

@type_check_only
class FieldInfo(TypedDict):
    """A field of ``ClassInfo``."""

    name: str | None
    hash: int
    """The field hash: the type text's hash plus the name's."""
    type: str
    """The type with names resolved, container and storage included: ``"I32"``, ``"Enum(enum Kind)"``,
    ``"BitInt(5)"``, ``"List<SharedPointer<Class(class Item)>>"``, ``"Class(class Item)*"``."""
    kind: str
    """The kind alone: ``"I32"``, ``"Enum"``, ``"BitInt"``, ``"Class"``."""
    container: Literal["Static", "Vector", "List"]
    storage: Literal["Plain", "Pointer", "SharedPointer"]
    flags: str
    """The flag names, ``"SAVE | COPY"`` (``"0x0"`` for none), as ``FieldFlags`` writes them inside its parentheses."""
    flags_word: int
    """The flags as their 32-bit word, ``FieldFlags(flags_word)``."""
    server_only: bool

@type_check_only
class EnumInfo(TypedDict):
    """An enum of ``DynamicClassTable.enums()``."""

    id: int
    name: str | None
    kind: Literal["U8", "I8", "U16", "I16", "U32", "I32"]
    """The integer kind of the values."""
    options: list[EnumOptionInfo]

@type_check_only
class EnumOptionInfo(TypedDict):
    """An option of ``EnumInfo``."""

    name: str | None
    value: int | None

# ------------------------------------------------------------ field flags

@final
class FieldFlags:
    """The flags the game attaches to a field, a 32-bit word.

    Combine with ``|``, ``&``, ``^`` (with another ``FieldFlags`` or an
    unsigned 32-bit integer on the right) and ``~`` (which keeps the named
    bits only). Equal to a ``FieldFlags`` or integer of the same word;
    ``int(flags)`` gives the word; ``repr`` and ``str`` give
    ``"FieldFlags(SAVE | COPY | 0x400)"``. Not hashable.
    """

    def __new__(cls, value: FieldFlags | str | int | None = None) -> Self:
        """Flags from a word, a flag string or other flags.

        Args:
            value: an unsigned 32-bit word; flag names joined by ``|``,
                ``"SAVE | COPY"`` (exact, case-sensitive names, each stripped
                of surrounding whitespace); another ``FieldFlags``; or
                ``None`` for no flags.

        Raises:
            RuntimeError: a flag name is not known, or ``value`` is of
                another type or an integer out of range.
        """

    def __or__(self, other: FieldFlags | int, /) -> FieldFlags:
        """The union of the two words.

        Raises:
            OSError: ``other`` is neither ``FieldFlags`` nor an unsigned
                32-bit integer.
        """

    def __and__(self, other: FieldFlags | int, /) -> FieldFlags:
        """The intersection of the two words.

        Raises:
            OSError: ``other`` is neither ``FieldFlags`` nor an unsigned
                32-bit integer.
        """

    def __xor__(self, other: FieldFlags | int, /) -> FieldFlags:
        """The bits set in exactly one of the two words.

        Raises:
            OSError: ``other`` is neither ``FieldFlags`` nor an unsigned
                32-bit integer.
        """

    def __ror__(self, other: FieldFlags, /) -> FieldFlags:
        """``other | self``; only ``FieldFlags`` may stand on the left (``1 | flags`` raises ``TypeError``)."""

    def __rand__(self, other: FieldFlags, /) -> FieldFlags:
        """``other & self``; only ``FieldFlags`` may stand on the left (``1 & flags`` raises ``TypeError``)."""

    def __rxor__(self, other: FieldFlags, /) -> FieldFlags:
        """``other ^ self``; only ``FieldFlags`` may stand on the left (``1 ^ flags`` raises ``TypeError``)."""

    def __invert__(self) -> FieldFlags:
        """The named bits that are not set (unnamed bits are dropped)."""

    def __int__(self) -> int:
        """The flag word."""

    def __eq__(self, other: object, /) -> bool:
        """Whether ``other`` is a ``FieldFlags`` or integer with the same word."""

    def __ne__(self, other: object, /) -> bool:
        """Whether ``other`` is not a ``FieldFlags`` or integer with the same word."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

    @staticmethod
    def save() -> FieldFlags:
        """``SAVE`` (0x1)."""

    @staticmethod
    def copy() -> FieldFlags:
        """``COPY`` (0x2)."""

    @staticmethod
    def public() -> FieldFlags:
        """``PUBLIC`` (0x4)."""

    @staticmethod
    def transmitplayer() -> FieldFlags:
        """``TRANSMITPLAYER`` (0x8)."""

    @staticmethod
    def transmitcsr() -> FieldFlags:
        """``TRANSMITCSR`` (0x10)."""

    @staticmethod
    def persist() -> FieldFlags:
        """``PERSIST`` (0x20)."""

    @staticmethod
    def deprecated() -> FieldFlags:
        """``DEPRECATED`` (0x40)."""

    @staticmethod
    def noscript() -> FieldFlags:
        """``NOSCRIPT`` (0x80)."""

    @staticmethod
    def deltasave() -> FieldFlags:
        """``DELTA_SAVE`` (0x100)."""

    @staticmethod
    def binary() -> FieldFlags:
        """``BINARY`` (0x200)."""

    @staticmethod
    def default() -> FieldFlags:
        """``DEFAULT`` (0x7: ``SAVE | COPY | PUBLIC``)."""

    @staticmethod
    def transmit() -> FieldFlags:
        """``TRANSMIT`` (0x18: ``TRANSMITPLAYER | TRANSMITCSR``)."""

    @staticmethod
    def noedit() -> FieldFlags:
        """``NOEDIT`` (0x10000)."""

    @staticmethod
    def filename() -> FieldFlags:
        """``FILENAME`` (0x20000)."""

    @staticmethod
    def color() -> FieldFlags:
        """``COLOR`` (0x40000)."""

    @staticmethod
    def range() -> FieldFlags:
        """``RANGE`` (0x80000)."""

    @staticmethod
    def bits() -> FieldFlags:
        """``BITS`` (0x100000)."""

    @staticmethod
    def enum() -> FieldFlags:
        """``ENUM`` (0x200000)."""

    @staticmethod
    def localized() -> FieldFlags:
        """``LOCALIZED`` (0x400000)."""

    @staticmethod
    def stringkey() -> FieldFlags:
        """``STRINGKEY`` (0x800000)."""

    @staticmethod
    def objectid() -> FieldFlags:
        """``OBJECTID`` (0x1000000)."""

    @staticmethod
    def referenceid() -> FieldFlags:
        """``REFERENCEID`` (0x2000000)."""

    @staticmethod
    def radians() -> FieldFlags:
        """``RADIANS`` (0x4000000)."""

    @staticmethod
    def name() -> FieldFlags:
        """``NAME`` (0x8000000)."""

    @staticmethod
    def nameref() -> FieldFlags:
        """``NAMEREF`` (0x10000000)."""

    @staticmethod
    def override() -> FieldFlags:
        """``OVERRIDE`` (0x20000000)."""

    @staticmethod
    def weak() -> FieldFlags:
        """``WEAK`` (0x40000000)."""

    @staticmethod
    def editormask() -> FieldFlags:
        """``EDITORMASK`` (0xFFFF0000: every bit from ``NOEDIT`` up)."""

# ------------------------------------------------------------------ editions

@final
class Mode:
    """The game edition a class database belongs to; it picks the string hash.

    Two members, ``Mode.Velmor`` (0, the default everywhere) and
    ``Mode.Quorin`` (1). A member equals the member itself and the integer
    of its value; ``int(mode)`` gives that value. Not hashable, not
    constructible.
    """

    Velmor: ClassVar[Mode]
    Quorin: ClassVar[Mode]

    def __int__(self) -> int:
        """The edition's number: 0 for Velmor, 1 for Quorin."""

    def __eq__(self, other: object, /) -> bool:
        """Whether ``other`` is the same edition or an integer of its number."""

    def __ne__(self, other: object, /) -> bool:
        """Whether ``other`` is neither the same edition nor an integer of its number."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

# ---------------------------------------------------------- game objects

@final
@type_check_only
class PyZUDynamicClass:
    """An object of a class in the table; its fields are attributes.

    Made by ``ZUBinaryFileReader`` and ``DynamicClassTable.create_class``;
    not importable from the module and not constructible. Field values are
    ``int``, ``float``, ``bool``, ``str`` (``bytes`` for narrow strings that
    are not ASCII), enum names (``str``) or numbers, the built-in value
    classes (``Vector3D``, ``Color``, ...), nested objects (or
    ``UnknownClass`` or ``None``) and lists of these. Attributes are not
    checked when set; the writer checks them.

    ``str``, ``repr`` and iteration are those of the instance dictionary
    (iteration yields ``(name, value)`` pairs). A field named like a method
    hides it; ``type(obj).class_name(obj)`` still reaches the method.
    """

    __dict__: dict[str, Any]
    __unknownfields__: dict[int, bytes]
    """Properties the class does not describe, by field hash: present on
    objects read from files, absent on objects made by ``create_class``."""

    def __getattr__(self, name: str) -> Any:
        """A field's value."""

    def __setattr__(self, name: str, value: Any) -> None:
        """Set a field (or any other attribute)."""

    def __delattr__(self, name: str) -> None:
        """Remove a field: a writer leaves it out, so a reader gives it its initial value."""

    def __iter__(self) -> Iterator[tuple[str, Any]]:
        """The live ``(name, value)`` pairs of the instance dictionary."""

    def class_name(self) -> str:
        """The object's full class name, ``"class Creature"``.

        Raises:
            InternalError: the class has no name in the table.
        """

    def base_name(self) -> str | None:
        """The name of the class's base class.

        Returns:
            The base class's name, or ``None`` when the table lacks a base
            class or the chain of bases leads back to a class it visited.
        """

    def into_base(self) -> PyZUDynamicClass | None:
        """A new object of the base class holding this object's values of the base class's own fields.

        Values are shared, not copied; inherited fields of the base class are
        not carried up.

        Returns:
            The base-class object, or ``None`` when there is no base class in
            the table (or the chain of bases leads back).

        Raises:
            AttributeError: this object lacks an attribute for one of the
                base class's fields.
            InternalError: a base-class field has no name in the table.
        """

    def base_class_iter(self) -> BaseIterator:
        """An iterator over the names of the base classes, nearest first.

        It ends at a class missing from the table, a nameless class, or one
        the chain has already visited.
        """

    def is_known(self) -> Literal[True]:
        """Always ``True``: the object's class is in the table (``UnknownClass`` answers ``False``)."""

    def has_unknown_fields(self) -> bool:
        """Whether ``__unknownfields__`` holds any properties.

        Raises:
            AttributeError: the object has no ``__unknownfields__`` (objects
                made by ``create_class``).
            TypeError: ``__unknownfields__`` is not a ``dict``.
        """

    def unknown_fields(self) -> dict[int, bytes]:
        """The ``__unknownfields__`` attribute itself: field hash to raw property bytes.

        Raises:
            AttributeError: the object has no ``__unknownfields__`` (objects
                made by ``create_class``).
        """

    def field_flags(self, field_name: str) -> FieldFlags | None:
        """The flags of the class's own field of that name (the first, if two share it).

        Returns:
            The flags, or ``None`` when the class itself has no field of
            that name (inherited fields are not the class's own).

        Raises:
            TypeError: ``field_name`` is not a ``str``.
        """

    def field_flags_by_index(self, field_index: int) -> FieldFlags | None:
        """The flags of the class's own field at that position.

        Returns:
            The flags, or ``None`` when the index is past the class's fields.

        Raises:
            TypeError: ``field_index`` is not an integer.
            OverflowError: ``field_index`` is not an unsigned 32-bit integer.
        """

    def to_json(self) -> str:
        """The object and everything in it as pretty-printed JSON, from the live attributes.

        Each object carries its class name under ``"__class__"``.

        Raises:
            RuntimeError: objects are nested too deep (an object inside
                itself).
            InternalError: a field's attribute is missing or holds a value
                that does not fit its field, or the table is damaged.
        """

    def to_xml(self) -> str:
        """The object and everything in it as XML inside an ``<Objects>`` element, from the live attributes.

        Raises:
            RuntimeError: objects are nested too deep (an object inside
                itself).
            InternalError: a field's attribute is missing or holds a value
                that does not fit its field, or the table is damaged.
        """

    def __copy__(self) -> Self:
        """A shallow copy (``copy.copy``): a new object of the same class holding the same values.

        The values themselves are shared with this object, ``__unknownfields__``
        too. The copy keeps what the object was read with (options,
        compression, how its unknown properties were stored), so a writer
        writes it as it would this object.
        """

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """A deep copy (``copy.deepcopy``): a new object of the same class holding copies of the values.

        Nested objects, lists, built-in values and ``__unknownfields__`` are
        copied too; an object met twice, or inside itself, is copied once.
        The copy keeps what the object was read with, as ``__copy__``'s
        does.

        Args:
            memo: the objects copied so far, by ``id``, as ``copy.deepcopy``
                passes it.
        """

@final
@type_check_only
class BaseIterator(Iterator[str]):
    """The walk up an object's base classes (``PyZUDynamicClass.base_class_iter``): their names, nearest first."""

    def __iter__(self) -> Self:
        """The iterator itself."""

    def __next__(self) -> str:
        """The next base class's name.

        Raises:
            StopIteration: the walk has ended (and stays ended).
        """

@final
class UnknownClass:
    """An object of a class the table lacks: its class id and raw body.

    Read where a class id is not in the table; a writer puts it back as it
    came. Not constructible. ``str`` gives ``{'class_id': N, 'data': ..}``,
    ``repr`` the body's bytes in hexadecimal.
    """

    def id(self) -> int:
        """The class id."""

    def data(self) -> bytes:
        """The object's body, as read."""

    def is_known(self) -> Literal[False]:
        """Always ``False``: the object's class is not in the table."""

    def __copy__(self) -> Self:
        """A new ``UnknownClass`` of the same id and body (``copy.copy``), written as this one is."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

# ---------------------------------------------------------- readers and writers

@final
class ZUBinaryFileReader:
    """Reads object files and bare property streams against a class table."""

    def __new__(cls, table: DynamicClassTable) -> Self:
        """A reader for objects of ``table``'s classes.

        Raises:
            TypeError: ``table`` is not a ``DynamicClassTable``.
        """

    def read_file(self, path: _StrPath) -> PyZUDynamicClass | UnknownClass | None:
        """Read an object file ("BINd", plain or zlib-compressed).

        The object keeps the file's options and compression for writing it
        back. A compressed body that inflates to less than it declares is
        read with zeros after what arrived, and a warning names both sizes.

        Args:
            path: the object file.

        Returns:
            The root object; an ``UnknownClass`` when its class is not in the
            table; ``None`` for a null root or a file without the "BINd"
            magic (not an object file).

        Raises:
            OSError: the file cannot be read, is cut short, does not inflate
                or is malformed (``FileNotFoundError`` and the like for
                system errors).
            TypeError: ``path`` is neither ``str`` nor ``os.PathLike``.
        """

    def read_raw_file(self, path: _StrPath, options: int = 0) -> PyZUDynamicClass | UnknownClass | None:
        """Read a file holding a bare property stream (no header, no compression).

        Args:
            path: the stream file.
            options: how the stream was written: 0x2 compact lengths, 0x4
                enum values by name; other bits change nothing. The object is
                written back with these options.

        Returns:
            The root object, an ``UnknownClass``, or ``None`` for a null root.

        Raises:
            OSError: the file cannot be read or the stream is malformed.
            TypeError: ``path`` is neither ``str`` nor ``os.PathLike``, or
                ``options`` is not an integer.
            OverflowError: ``options`` is not an unsigned 32-bit integer.
        """

    def read_bytes(self, data: _Buffer) -> PyZUDynamicClass | UnknownClass | None:
        """Read an object file held in memory (any bytes-like object), as read_file reads one on disk.

        The results and errors are exactly those of ``read_file`` for a file
        of these bytes.

        Args:
            data: the object file's bytes.

        Returns:
            The root object; an ``UnknownClass`` when its class is not in the
            table; ``None`` for a null root or data without the "BINd" magic.

        Raises:
            OSError: the data is cut short, does not inflate or is malformed.
            TypeError: ``data`` is not a bytes-like object.
        """

    def read_raw_bytes(self, data: _Buffer, options: int = 0) -> PyZUDynamicClass | UnknownClass | None:
        """Read a bare object stream held in memory, as read_raw_file reads one on disk.

        The results and errors are exactly those of ``read_raw_file`` for a
        file of these bytes.

        Args:
            data: the stream's bytes.
            options: 0x2 compact lengths, 0x4 enum values by name.

        Returns:
            The root object, an ``UnknownClass``, or ``None`` for a null root.

        Raises:
            OSError: the stream is malformed.
            TypeError: ``data`` is not a bytes-like object or ``options`` not
                an integer.
            OverflowError: ``options`` is not an unsigned 32-bit integer.
        """

    def render_file(self, path: _StrPath, format: Literal["json", "jsonl", "xml"] = "json") -> str | None:
        """Read an object file and give it as JSON or XML text, without making Python objects of it.

        The text is exactly what ``read_file(path)`` followed by ``to_json()``
        or ``to_xml()`` gives, with the same log records in the same order,
        and a failure raises the same exception with the same note.

        Args:
            path: the object file.
            format: ``"json"`` (what ``to_json()`` gives), ``"jsonl"`` (the
                same JSON compact, on one line without a line feed at the
                end) or ``"xml"`` (what ``to_xml()`` gives).

        Returns:
            The text; ``None`` where ``read_file`` gives ``None``. A root of a
            class the table lacks is ``{"__unknown__": true, "__class__": id,
            "data": [bytes]}`` as JSON and ``<Class Name="id" Unknown="true"/>``
            as XML.

        Raises:
            OSError: as ``read_file`` raises it.
            RuntimeError: objects nested too deep to render.
            TypeError: ``path`` is neither ``str`` nor ``os.PathLike``, or
                ``format`` is not a ``str``.
            ValueError: ``format`` is none of the three.
        """

    def render_bytes(self, data: _Buffer, format: Literal["json", "jsonl", "xml"] = "json") -> str | None:
        """Render an object file held in memory (any bytes-like object), as render_file renders one on disk.

        The text, records and errors are exactly those of ``read_bytes(data)``
        followed by ``to_json()`` or ``to_xml()``.

        Args:
            data: the object file's bytes.
            format: ``"json"``, ``"jsonl"`` or ``"xml"``, as for ``render_file``.

        Returns:
            The text, or ``None`` where ``read_bytes`` gives ``None``.

        Raises:
            OSError: as ``read_bytes`` raises it.
            RuntimeError: objects nested too deep to render.
            TypeError: ``data`` is not a bytes-like object, or ``format`` is
                not a ``str``.
            ValueError: ``format`` is none of the three.
        """

@final
class ZUBinaryFileWriter:
    """Writes objects back as object files or bare property streams, the inverse of ``ZUBinaryFileReader``.

    Every field of the object's class is written in definition order, then
    the ``__unknownfields__`` properties as they came. A field whose
    attribute was deleted is left out. A value that does not fit its field
    raises ``TypeError`` (wrong kind) or ``ValueError`` (out of range, not
    expressible), naming the field and its class, and nothing is written.

    An attribute that is not a field of the object's class (a misspelt
    name) would be lost, so the writer refuses the object with
    ``ValueError`` naming the attribute, the class and the closest field
    names, and for a nested object where it sits: "class Creature has no
    field 'm_heath' (did you mean 'm_health'?); it would not be written".
    ``__unknownfields__`` and the short name ``create_class`` gives a
    ``prefix.m_full`` field are written (one of the two names per field).
    Fields of the kinds no reader decodes (SerializeMap, SerializePair,
    QuorinNameIndices, unknown kinds) are not written; a value in one other
    than ``None`` or the empty dict or list it was created with is refused
    with ``ValueError`` rather than lost.

    Enum and bit-flag values are checked against their definition whether
    the file stores them by number or by name (option 0x4): a name of the
    definition or a number, and for bit flags also names joined by ``|``
    as the XML rendering shows them (``"A|B"``, ``""`` for none). By name,
    a number is written as its name (bit flags: the names of its bits) and
    one without is refused; by number, a name is written as its value.
    """

    def __new__(cls, table: DynamicClassTable) -> Self:
        """A writer for objects of ``table``'s classes.

        Raises:
            TypeError: ``table`` is not a ``DynamicClassTable``.
        """

    def write_file(
        self,
        obj: PyZUDynamicClass | UnknownClass | None,
        path: _StrPath,
        options: int | None = None,
        compress: bool | None = None,
    ) -> None:
        """Write ``obj`` as an object file, replacing ``path`` whole (never half-written).

        Args:
            obj: the root object, an ``UnknownClass``, or ``None`` for a null
                root.
            path: the file to write.
            options: the option word (0x2 compact lengths, 0x4 enum values
                by name); ``None`` keeps the options ``obj`` was read with
                (0 for other objects).
            compress: whether to zlib-compress the body; ``None`` keeps how
                ``obj`` was read (uncompressed for other objects).

        Raises:
            TypeError: ``obj`` is of another type, a field value is of the
                wrong kind, or ``path`` is neither ``str`` nor ``os.PathLike``.
            ValueError: a field value does not fit its field, or an object
                carries an attribute that is not a field of its class.
            OverflowError: ``options`` is not an unsigned 32-bit integer.
            OSError: the file cannot be written; a note names it ("while
                writing out/wolf.bin").
        """

    def write_raw_file(self, obj: PyZUDynamicClass | UnknownClass | None, path: _StrPath, options: int = 0) -> None:
        """Write ``obj`` as a bare property stream (no header, no compression), replacing ``path`` whole.

        Args:
            obj: the root object, an ``UnknownClass``, or ``None`` for a null
                root.
            path: the file to write.
            options: the stream's options (0x2 compact lengths, 0x4 enum
                values by name).

        Raises:
            TypeError: ``obj`` is of another type, a field value is of the
                wrong kind, or ``path`` is neither ``str`` nor ``os.PathLike``.
            ValueError: a field value does not fit its field, or an object
                carries an attribute that is not a field of its class.
            OverflowError: ``options`` is not an unsigned 32-bit integer.
            OSError: the file cannot be written; a note names it ("while
                writing out/wolf.bin").
        """

    def to_bytes(
        self, obj: PyZUDynamicClass | UnknownClass | None, options: int | None = None, compress: bool | None = None
    ) -> bytes:
        """The object file ``write_file`` would write, as bytes.

        Args:
            obj: the root object, an ``UnknownClass``, or ``None`` for a null
                root.
            options: the option word; ``None`` keeps the options ``obj`` was
                read with.
            compress: whether to zlib-compress the body; ``None`` keeps how
                ``obj`` was read.

        Raises:
            TypeError: ``obj`` is of another type, or a field value is of the
                wrong kind.
            ValueError: a field value does not fit its field, or an object
                carries an attribute that is not a field of its class.
            OverflowError: ``options`` is not an unsigned 32-bit integer.
        """

    def to_document(self, obj: PyZUDynamicClass | UnknownClass | None) -> str:
        """The object as an editable JSON document holding everything this writer needs to write it back.

        Fields by name in definition order, values as ``to_json`` shows them,
        plus what the rendering leaves out, kept out of the way: ``"$file"``
        (the option word and compression marker the file was read with) on
        the root, ``"$class"`` on each object, ``"$unknown"`` with the
        properties the class does not define (hash as ``"0x1234abcd"`` to
        hex bytes, or ``{"hex", "bits", "size"}`` where their stream form
        is unusual), ``{"$bytes": "hex"}`` for a byte string, floats in the
        shortest text that reads back to the same bits (``{"$bits":
        "0x..."}`` for a NaN with a payload), ``{"$unknown_class": "0x...",
        "$data": "hex"}`` for an object of a class the table lacks, and
        ``null`` for a null root::

            {
              "$file": {"options": 0, "compression": 0},
              "$class": "class Sword",
              "m_damage": 12,
              "m_name": "Rusty sword",
              "m_drops": [{"$class": "class Drop", "m_item": 42}]
            }

        A field whose attribute was deleted is left out, as the writer
        leaves it out; the kinds no reader decodes are left out too.

        Args:
            obj: the root object, an ``UnknownClass``, or ``None``.

        Returns:
            The document, ending in a newline.

        Raises:
            TypeError: ``obj`` is of another type, or a value is not of its
                field's kind.
            RuntimeError: the object nests deeper than the reader allows.
        """

    def from_document(self, text: str) -> PyZUDynamicClass | UnknownClass | None:
        """The object a document of ``to_document`` stands for, ready for ``write_file`` or ``to_bytes``.

        The object carries the file form of the document's ``"$file"``, so
        ``to_bytes(from_document(to_document(obj)))`` is ``to_bytes(obj)``.
        Every value is checked against its field's kind and definition:
        integers against their kind's range, enum and bit-flag names
        (``"A|B"``) against the definition, field names against the class.
        A field the document leaves out is not written.

        Args:
            text: the document.

        Returns:
            A dynamic object, an ``UnknownClass``, or ``None``.

        Raises:
            ValueError: the text is not JSON, or a value is not what its
                place takes: one message naming the field path, the line
                and column, and what was expected ("m_items[2].m_damage:
                expected an integer from -2147483648 to 2147483647 (at line
                9, column 21)"), with the closest names for a field the
                class lacks.
            TypeError: ``text`` is not a str.
            RuntimeError: objects nest deeper than the reader allows.
        """

# ---------------------------------------------------------- built-in values

@final
class Vector3D:
    """A 3D vector of 32-bit floats."""

    x: float
    y: float
    z: float

    def __new__(cls, x: float, y: float, z: float) -> Self:
        """A vector of these components (stored as 32-bit floats).

        Raises:
            TypeError: a component is not a real number.
            OverflowError: a component is an integer too large for a float.
        """

    def __copy__(self) -> Self:
        """A new vector of the same components (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class PointFloat:
    """A 2D point of 32-bit floats."""

    x: float
    y: float

    def __new__(cls, x: float, y: float) -> Self:
        """A point of these coordinates (stored as 32-bit floats).

        Raises:
            TypeError: a coordinate is not a real number.
            OverflowError: a coordinate is an integer too large for a float.
        """

    def __copy__(self) -> Self:
        """A new point of the same coordinates (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class PointInt:
    """A 2D point of signed 32-bit integers."""

    x: int
    y: int

    def __new__(cls, x: int, y: int) -> Self:
        """A point of these coordinates.

        Raises:
            TypeError: a coordinate is not an integer.
            OverflowError: a coordinate is not a signed 32-bit integer.
        """

    def __copy__(self) -> Self:
        """A new point of the same coordinates (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class PointUInt:
    """A 2D point of unsigned 32-bit integers."""

    x: int
    y: int

    def __new__(cls, x: int, y: int) -> Self:
        """A point of these coordinates.

        Raises:
            TypeError: a coordinate is not an integer.
            OverflowError: a coordinate is not an unsigned 32-bit integer.
        """

    def __copy__(self) -> Self:
        """A new point of the same coordinates (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class RectFloat:
    """A rectangle of 32-bit floats."""

    left: float
    top: float
    right: float
    bottom: float

    def __new__(cls, left: float, top: float, right: float, bottom: float) -> Self:
        """A rectangle of these edges (stored as 32-bit floats).

        Raises:
            TypeError: an edge is not a real number.
            OverflowError: an edge is an integer too large for a float.
        """

    def __copy__(self) -> Self:
        """A new rectangle of the same edges (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class RectInt:
    """A rectangle of signed 32-bit integers."""

    left: int
    top: int
    right: int
    bottom: int

    def __new__(cls, left: int, top: int, right: int, bottom: int) -> Self:
        """A rectangle of these edges.

        Raises:
            TypeError: an edge is not an integer.
            OverflowError: an edge is not a signed 32-bit integer.
        """

    def __copy__(self) -> Self:
        """A new rectangle of the same edges (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class RectUInt:
    """A rectangle of unsigned 32-bit integers."""

    left: int
    top: int
    right: int
    bottom: int

    def __new__(cls, left: int, top: int, right: int, bottom: int) -> Self:
        """A rectangle of these edges.

        Raises:
            TypeError: an edge is not an integer.
            OverflowError: an edge is not an unsigned 32-bit integer.
        """

    def __copy__(self) -> Self:
        """A new rectangle of the same edges (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class SizeInt:
    """A 2D size of signed 32-bit integers."""

    x: int
    y: int

    def __new__(cls, x: int, y: int) -> Self:
        """A size of these extents.

        Raises:
            TypeError: an extent is not an integer.
            OverflowError: an extent is not a signed 32-bit integer.
        """

    def __copy__(self) -> Self:
        """A new size of the same extents (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class SizeUInt:
    """A 2D size of unsigned 32-bit integers."""

    x: int
    y: int

    def __new__(cls, x: int, y: int) -> Self:
        """A size of these extents.

        Raises:
            TypeError: an extent is not an integer.
            OverflowError: an extent is not an unsigned 32-bit integer.
        """

    def __copy__(self) -> Self:
        """A new size of the same extents (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class SizeFloat:
    """A 2D size of 32-bit floats."""

    x: float
    y: float

    def __new__(cls, x: float, y: float) -> Self:
        """A size of these extents (stored as 32-bit floats).

        Raises:
            TypeError: an extent is not a real number.
            OverflowError: an extent is an integer too large for a float.
        """

    def __copy__(self) -> Self:
        """A new size of the same extents (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class UUniqueID:
    """A 16-byte unique id; ``str`` and ``repr`` show it in its text form."""

    def __new__(cls, bytes: Sequence[int]) -> Self:
        """An id of these 16 bytes, in the order of its text form.

        Args:
            bytes: 16 integers 0..255 (a ``bytes`` object will do).

        Raises:
            TypeError: ``bytes`` is not a sequence, or an item is not an
                integer.
            ValueError: ``bytes`` does not hold exactly 16 items.
            OverflowError: an item is not in 0..255.
        """

    def __copy__(self) -> Self:
        """A new id of the same bytes (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class Color:
    """An RGBA colour of 8-bit components."""

    r: int
    g: int
    b: int
    a: int

    def __new__(cls, r: int, g: int, b: int, a: int) -> Self:
        """A colour of these components, each 0..255.

        Raises:
            TypeError: a component is not an integer.
            OverflowError: a component is not in 0..255.
        """

    def __copy__(self) -> Self:
        """A new colour of the same components (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

@final
class Matrix3x3:
    """A 3x3 matrix of 32-bit floats; row ``n`` is ``xn, yn, zn``."""

    x1: float
    y1: float
    z1: float
    x2: float
    y2: float
    z2: float
    x3: float
    y3: float
    z3: float

    def __new__(cls, data: Sequence[Sequence[float]]) -> Self:
        """A matrix of these rows.

        Args:
            data: three rows of three real numbers each.

        Raises:
            TypeError: ``data`` or a row is not a sequence, or an item is not
                a real number.
            ValueError: ``data`` or a row does not hold exactly three items.
            OverflowError: an item is an integer too large for a float.
        """

    def __copy__(self) -> Self:
        """A new matrix of the same items (``copy.copy``)."""

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        """The same as ``__copy__`` (``copy.deepcopy``): nothing inside is shared."""

# ------------------------------------------------------------ game files

@final
class NavFile:
    """A navigation graph, as ``parse_nav`` reads it. Read-only; not constructible."""

    @property
    def format(self) -> Literal["zone_nav", "zone_map"]:
        """The file's layout: ``"zone_nav"`` (positioned nodes) or ``"zone_map"`` (zone-name nodes)."""

    @property
    def node_count(self) -> int:
        """The number of nodes."""

    @property
    def edge_count(self) -> int:
        """The number of edges."""

    def to_json(self) -> str:
        """The whole graph as pretty-printed JSON: ``format``, ``nodes`` and ``edges``."""

    def nodes(self) -> list[NavNode] | list[ZoneNode]:
        """The nodes as plain data, in file order, as ``to_json()`` gives them.

        A zone graph's nodes are ``{"idx", "x", "y", "z"}``, a zone map's
        ``{"index", "zone_name_idx", "zone_name"}``. Coordinates are the
        numbers the JSON text reads as: 0.1, not the 32-bit float's
        0.10000000149011612, and ``None`` for NaN and infinities (``null``).
        The same as ``json.loads(nav.to_json())["nodes"]``; a new list on
        every call.
        """

    def edges(self) -> list[NavEdge]:
        """The edges as plain data, in file order: ``{"from_node", "to_node"}``, as ``to_json()`` gives them.

        Node numbers are as stored: an edge may name a node the graph does
        not have. A new list on every call.
        """

@type_check_only
class NavNode(TypedDict):
    """A node of a zone graph (``NavFile.nodes()``)."""

    idx: int
    """The node's number, as edges name it."""
    x: float | None
    y: float | None
    z: float | None

@type_check_only
class ZoneNode(TypedDict):
    """A node of a zone map (``NavFile.nodes()``)."""

    index: int
    """The node's position in the list, as edges name it."""
    zone_name_idx: int
    zone_name: str

@type_check_only
class NavEdge(TypedDict):
    """An edge of ``NavFile.edges()``."""

    from_node: int
    to_node: int

@final
class PoiFile:
    """The points of interest of a ``poi.dat`` file, as ``parse_poi`` reads it. Read-only; not constructible."""

    @property
    def zone_count(self) -> int:
        """The number of zone names."""

    @property
    def goal_count(self) -> int:
        """The number of goals."""

    @property
    def teleporter_zone_count(self) -> int:
        """The number of zones with teleporters."""

    @property
    def zone_mob_count(self) -> int:
        """The number of zones with mob entries."""

    def to_json(self) -> str:
        """Return the full parsed data as a pretty-printed JSON string."""

    # The lists of to_json(), as plain data: each the same as that member of
    # json.loads(poi.to_json()), a new list on every call. Positions are the
    # numbers the JSON text reads as (0.1, not 0.10000000149011612), None
    # for NaN and infinities.

    def zone_names(self) -> list[str]:
        """The zone names, in file order; a goal's ``zone_id`` indexes them."""

    def goals(self) -> list[PoiGoal]:
        """The goals as plain data, in file order, as ``to_json()`` gives them.

        Each is ``{"goal_id", "no_quest_helper", "zone_id", "zone_name",
        "template_id", "location", "interactable", "collectable"}``;
        ``location`` is ``[x, y, z]`` and ``zone_name`` is ``""`` when
        ``zone_id`` names no zone.
        """

    def interactive_goals(self) -> list[InteractiveGoals]:
        """The interactive goals of each zone, in file order: ``{"zone_key", "zone_object", "template_ids"}``.

        ``zone_object`` is the zone name whose hash is ``zone_key``, or ``None``.
        """

    def teleporters(self) -> list[TeleporterZone]:
        """The teleporters of each zone, in file order: ``{"zone_key", "zone_object", "teleporters"}``.

        Each teleporter is ``{"destination", "position"}`` with ``position``
        ``[x, y, z]``; ``zone_object`` is the zone name (or destination)
        whose hash is ``zone_key``, or ``None``.
        """

    def goal_adjectives(self) -> list[GoalAdjectives]:
        """The adjectives of goals, in file order: ``{"goal_id", "adjectives"}``."""

    def zone_mobs(self) -> list[ZoneMob]:
        """The monster models of zones, in file order: ``{"zone_key", "zone_object", "mob_nif"}``."""

@type_check_only
class PoiGoal(TypedDict):
    """A goal of ``PoiFile.goals()``."""

    goal_id: int
    no_quest_helper: bool
    zone_id: int
    zone_name: str
    template_id: int
    location: list[float | None]
    interactable: bool
    collectable: bool

@type_check_only
class InteractiveGoals(TypedDict):
    """A zone's interactive goals (``PoiFile.interactive_goals()``)."""

    zone_key: int
    zone_object: str | None
    template_ids: list[int]

@type_check_only
class TeleporterZone(TypedDict):
    """A zone's teleporters (``PoiFile.teleporters()``)."""

    zone_key: int
    zone_object: str | None
    teleporters: list[TeleporterDestination]

@type_check_only
class TeleporterDestination(TypedDict):
    """A teleporter of ``TeleporterZone``."""

    destination: str
    position: list[float | None]

@type_check_only
class GoalAdjectives(TypedDict):
    """A goal's adjectives (``PoiFile.goal_adjectives()``)."""

    goal_id: int
    adjectives: list[int]

@type_check_only
class ZoneMob(TypedDict):
    """A zone's monster model (``PoiFile.zone_mobs()``)."""

    zone_key: int
    zone_object: str | None
    mob_nif: str
