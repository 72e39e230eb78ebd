import ast
import errno
import importlib.metadata
import inspect
import keyword
import logging
import pydoc
import re
import sys
import tomllib
import types
import uuid
from pathlib import Path

import pytest

import _zuclass_testing as hooks
import zuclass
from support import tables
from support.class_xml import klass, prop
from zuclass import FieldFlags, Mode


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: zuclass.vel_hash_string(), "vel_hash_string() missing 1 required positional argument: 'input'"),
        (
            lambda: zuclass.hash_field_type(),
            "hash_field_type() missing 2 required positional arguments: 'field_name' and 'field_type_name'",
        ),
        (
            lambda: zuclass.hash_field_type(mode=Mode.Velmor),
            "hash_field_type() missing 2 required positional arguments: 'field_name' and 'field_type_name'",
        ),
        (lambda: zuclass.vel_hash_string("a", "b"), "vel_hash_string() takes 1 positional arguments but 2 were given"),
        (
            lambda: zuclass.hash_field_type("a", "b", Mode.Velmor, 1),
            "hash_field_type() takes from 2 to 3 positional arguments but 4 were given",
        ),
        (lambda: FieldFlags.save(1), "FieldFlags.save() takes 0 positional arguments but 1 was given"),
        (lambda: FieldFlags(1, 2), "FieldFlags.__new__() takes from 0 to 1 positional arguments but 2 were given"),
        (lambda: zuclass.vel_hash_string(text="a"), "vel_hash_string() got an unexpected keyword argument 'text'"),
        (lambda: FieldFlags(values=1), "FieldFlags.__new__() got an unexpected keyword argument 'values'"),
        (
            lambda: zuclass.hash_field_type("a", "b", field_name="c"),
            "hash_field_type() got multiple values for argument 'field_name'",
        ),
        (
            lambda: zuclass.vel_hash_string(b"abc"),
            "argument 'input': 'bytes' object cannot be converted to 'PyString'",
        ),
        (
            lambda: zuclass.light_hash_string(input=None),
            "argument 'input': 'NoneType' object cannot be converted to 'PyString'",
        ),
        (
            lambda: zuclass.hash_field_type("a", "b", 0),
            "argument 'mode': 'int' object cannot be converted to 'Mode'",
        ),
        (
            lambda: zuclass.hash_field_type("a", 5),
            "argument 'field_type_name': 'int' object cannot be converted to 'PyString'",
        ),
        (
            lambda: zuclass.hash_field_type("a", "b", mode="Mode.Velmor"),
            "argument 'mode': 'str' object cannot be converted to 'Mode'",
        ),
        (
            lambda: hooks.echo_u32("1"),
            "argument 'value': 'str' object cannot be interpreted as an integer",
        ),
    ],
)
def test_binding_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert type(info.value) is TypeError
    assert str(info.value) == message


def test_missing_argument_list_of_three():
    with pytest.raises(TypeError) as info:
        hooks.emit()
    assert str(info.value) == "emit() missing 3 required positional arguments: 'target', 'level', and 'message'"


def test_text_arguments_refuse_paths_and_keep_unicode_errors():
    import pathlib

    with pytest.raises(TypeError, match="'PosixPath' object cannot be converted to 'PyString'"):
        zuclass.vel_hash_string(pathlib.Path("x"))

    class Text(str):
        pass

    assert zuclass.vel_hash_string(Text("abc")) == 66561
    with pytest.raises(UnicodeEncodeError):
        zuclass.vel_hash_string("\ud800")


@pytest.mark.parametrize("value, result", [(0, 0), (4294967295, 4294967295), (True, 1)])
def test_u32_accepts(value, result):
    assert hooks.echo_u32(value) == (result, 7)
    assert hooks.echo_u32(value=value, fallback=3) == (result, 3)


@pytest.mark.parametrize("value", [-1, 4294967296, 1 << 64, -(1 << 70)])
def test_u32_out_of_range_has_no_prefix(value):
    with pytest.raises(OverflowError) as info:
        hooks.echo_u32(value)
    assert str(info.value) == "out of range integral type conversion attempted"


def test_reworded_type_error_keeps_the_cause():
    class Index:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as inner:
                raise TypeError("bad index") from inner

    with pytest.raises(TypeError) as info:
        hooks.echo_u32(Index())
    assert str(info.value) == "argument 'value': bad index"
    assert isinstance(info.value.__cause__, KeyError)


def test_non_type_errors_from_conversions_pass_unchanged():
    class Index:
        def __index__(self):
            raise ValueError("no")

    with pytest.raises(ValueError, match="^no$"):
        hooks.echo_u32(Index())


def test_stored_signatures():
    assert zuclass.vel_hash_string.__text_signature__ == "(input)"
    assert zuclass.hash_field_type.__text_signature__ == "(field_name, field_type_name, mode=...)"
    assert list(inspect.signature(zuclass.hash_field_type).parameters) == ["field_name", "field_type_name", "mode"]
    assert all(
        p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        for p in inspect.signature(zuclass.hash_field_type).parameters.values()
    )
    assert str(inspect.signature(FieldFlags)) == "(value=None)"
    assert Mode.__text_signature__ is None


@pytest.mark.parametrize("cls", [FieldFlags, Mode])
def test_classes_are_plain_builtins_and_final(cls):
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == cls.__name__.split(".")[-1]
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        FieldFlags().anything = 1


FUNCTION_ORDER = [
    "load_classes",
    "convert_xml_to_cdb",
    "merge_cdb_defs",
    "vel_hash_string",
    "light_hash_string",
    "hash_field_type",
    "parse_nav",
    "parse_poi",
]
CLASS_ORDER = [
    "DynamicClassTable",
    "FieldFlags",
    "UnknownClass",
    "ZUBinaryFileReader",
    "Vector3D",
    "PointFloat",
    "PointInt",
    "PointUInt",
    "RectFloat",
    "RectInt",
    "RectUInt",
    "SizeInt",
    "SizeUInt",
    "SizeFloat",
    "UUniqueID",
    "Color",
    "Matrix3x3",
    "Mode",
    "NavFile",
    "PoiFile",
]


def test_registration_order():
    names = [n for n in vars(zuclass) if not n.startswith("__")]
    functions = [n for n in names if n in FUNCTION_ORDER]
    classes = [n for n in names if n in CLASS_ORDER]
    # Functions first, then classes, each in the registration order.
    assert names[: len(functions)] == functions
    assert functions == [n for n in FUNCTION_ORDER if n in functions]
    assert classes == [n for n in CLASS_ORDER if n in classes]
    assert {"load_classes", "vel_hash_string", "FieldFlags", "Mode"} <= set(names)
    # What goes beyond the specified surface is registered after all of it.
    specified = [n for n in names if n in FUNCTION_ORDER + CLASS_ORDER]
    assert names.index("ZUBinaryFileWriter") > max(names.index(n) for n in specified)
    assert not hasattr(zuclass, "PyZUDynamicClass")
    assert not hasattr(zuclass, "BaseIterator")


def test_reimport_returns_the_same_module():
    saved = sys.modules.pop("zuclass")
    try:
        import zuclass as again

        assert again is saved
    finally:
        sys.modules["zuclass"] = saved


def test_second_interpreter_is_refused():
    try:
        import _xxsubinterpreters as interpreters
    except ImportError:
        interpreters = pytest.importorskip("_interpreters")
    interp = interpreters.create()
    try:
        code = (
            "try:\n"
            "    import zuclass\n"
            "except ImportError:\n"
            "    pass\n"
            "else:\n"
            "    raise AssertionError('import succeeded')\n"
        )
        # Older interpreters raise what escapes; newer ones return it.
        assert interpreters.run_string(interp, code) is None
    finally:
        interpreters.destroy(interp)


@pytest.mark.parametrize(
    "kind, exception",
    [
        ("NotFound", FileNotFoundError),
        ("PermissionDenied", PermissionError),
        ("AlreadyExists", FileExistsError),
        ("WouldBlock", BlockingIOError),
        ("Interrupted", InterruptedError),
        ("TimedOut", TimeoutError),
        ("BrokenPipe", BrokenPipeError),
        ("ConnectionRefused", ConnectionRefusedError),
        ("ConnectionReset", ConnectionResetError),
        ("ConnectionAborted", ConnectionAbortedError),
        ("InvalidData", OSError),
        ("InvalidFilename", OSError),
        ("UnexpectedEof", OSError),
        ("Other", OSError),
    ],
)
def test_error_kinds_map_to_exceptions(kind, exception):
    with pytest.raises(OSError) as info:
        hooks.raise_kind(kind, "some text")
    assert type(info.value) is exception
    assert info.value.args == ("some text",)


@pytest.mark.parametrize(
    "number, exception",
    [
        (errno.ENOENT, FileNotFoundError),
        (errno.EACCES, PermissionError),
        (errno.EPERM, PermissionError),
        (errno.EEXIST, FileExistsError),
        (errno.EISDIR, OSError),
    ],
)
def test_os_errors_carry_description_and_number(number, exception):
    with pytest.raises(OSError) as info:
        hooks.raise_errno(number)
    assert type(info.value) is exception
    import os

    assert str(info.value) == f"{os.strerror(number)} (os error {number})"


def test_internal_failure_is_a_base_exception():
    assert issubclass(zuclass.InternalError, BaseException)
    assert not issubclass(zuclass.InternalError, Exception)
    with pytest.raises(BaseException) as info:
        hooks.fail_internal("invariant broken")
    assert type(info.value) is zuclass.InternalError is hooks.internal_error()
    assert str(info.value) == "invariant broken"
    # The interpreter carries on.
    assert zuclass.vel_hash_string("a") == 65


def fresh_target():
    return "zuclass::test::" + uuid.uuid4().hex


class Collect(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.fixture
def collect():
    handler = Collect()
    yield handler
    for name in list(logging.root.manager.loggerDict):
        if name.startswith("zuclass.test."):
            logging.getLogger(name).removeHandler(handler)


@pytest.mark.parametrize("level, number", [(1, 40), (2, 30), (3, 20), (4, 10)])
def test_records_reach_the_logger_at_the_mapped_level(collect, level, number):
    target = fresh_target()
    logger = logging.getLogger(target.replace("::", "."))
    logger.setLevel(logging.DEBUG)
    logger.addHandler(collect)
    assert hooks.emit(target, level, "hello 100%") is True
    [record] = collect.records
    assert record.name == target.replace("::", ".")
    assert record.levelno == number
    assert record.getMessage() == "hello 100%"
    assert record.pathname.endswith(".cpp") and record.lineno > 0


def test_disabled_levels_build_nothing_and_trace_never_reaches_python(collect):
    target = fresh_target()
    logger = logging.getLogger(target.replace("::", "."))
    logger.setLevel(logging.WARNING)
    logger.addHandler(collect)
    assert hooks.emit(target, 4, "debug text") is False
    assert hooks.emit(target, 3, "info text") is False
    assert hooks.emit(target, 2, "warning text") is True
    logger.setLevel(1)
    assert hooks.emit(fresh_target(), 5, "trace text") is False
    assert [r.getMessage() for r in collect.records] == ["warning text"]


def test_logger_levels_are_cached_per_target(collect):
    target = fresh_target()
    logger = logging.getLogger(target.replace("::", "."))
    logger.setLevel(logging.ERROR)
    logger.addHandler(collect)
    assert hooks.emit(target, 2, "first") is False
    logger.setLevel(logging.DEBUG)
    assert hooks.emit(target, 2, "second") is False  # the first answer stands
    assert collect.records == []


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: zuclass.vel_hash_string(**{"input\x00junk": "abc"}), "unexpected keyword argument 'input\x00junk'"),
        (lambda: zuclass.vel_hash_string(**{"in\ud800": "abc"}), "unexpected keyword argument 'in\ud800'"),
        (lambda: FieldFlags(**{"value\x00": 3}), "unexpected keyword argument 'value\x00'"),
    ],
)
def test_keyword_names_must_match_exactly(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).endswith(message)


@pytest.mark.parametrize(
    "call",
    [
        lambda p: zuclass.load_classes(p),
        lambda p: zuclass.convert_xml_to_cdb(p, p + "out"),
        lambda p: zuclass.merge_cdb_defs(p, p, p + "out"),
        lambda p: zuclass.parse_nav(p),
        lambda p: zuclass.parse_poi(p),
    ],
)
def test_paths_with_nul_are_refused(tmp_path, call):
    real = tmp_path / "real"
    real.write_bytes(b"")
    with pytest.raises(OSError) as info:
        call(str(real) + "\x00junk")
    assert type(info.value) is OSError
    assert str(info.value) == "path contains a NUL byte"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["real"]


@pytest.mark.parametrize("cls", [zuclass.DynamicClassTable, FieldFlags, Mode, zuclass.Color])
def test_classes_cannot_be_patched(cls):
    # A replaced __new__ would make instances without their native data.
    with pytest.raises(TypeError):
        cls.__new__ = lambda c, *a: object.__new__(c)
    with pytest.raises(TypeError):
        cls.extra = 1


def test_a_failed_rewording_keeps_the_original_error():
    class TwoArgs(Exception):
        def __init__(self, a, b):
            super().__init__(a, b)

    class Index:
        def __index__(self):
            raise TwoArgs(1, 2)

    with pytest.raises(TwoArgs):
        zuclass.Color(Index(), 0, 0, 0)


# ------------------------------------------------------------ documentation

ROOT = Path(__file__).parents[1]


def stub_docstrings() -> dict[str, str | None]:
    """The stubs' docstrings by "name", "Class" and "Class.name"; the module's under ""."""
    tree = ast.parse((ROOT / "stubs" / "zuclass.pyi").read_text(encoding="utf-8"))
    docs = {"": ast.get_docstring(tree)}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            docs[node.name] = ast.get_docstring(node)
        if isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    docs[f"{node.name}.{item.name}"] = ast.get_docstring(item)
    return docs


STUB_DOCS = stub_docstrings()


def shown_doc(key: str) -> str | None:
    """The documentation the module shows for a stub entry: a class's own is followed by its constructor's."""
    doc = STUB_DOCS.get(key)
    if "." not in key and STUB_DOCS.get(f"{key}.__new__"):
        doc += "\n\n" + STUB_DOCS[f"{key}.__new__"]
    return doc


def entries(owner: type | None = None):
    """(key, object) for the functions, classes, methods and properties the module defines.

    Slot methods (__eq__, __or__, ...) and the interpreter's own __new__
    and __weakref__ are left out: the interpreter documents them.
    """
    namespace = vars(owner) if owner else vars(zuclass)
    for name, value in namespace.items():
        key = f"{owner.__name__}.{name}" if owner else name
        if isinstance(value, type) and owner is None:
            yield key, value
            yield from entries(value)
        elif isinstance(value, staticmethod):
            yield key, value.__func__
        elif name != "__new__" and isinstance(value, (types.BuiltinFunctionType, types.MethodDescriptorType)):
            yield key, value
        elif isinstance(value, types.GetSetDescriptorType) and not name.startswith("__"):
            yield key, value


def check_documented(key, obj):
    if isinstance(obj, types.GetSetDescriptorType):
        # Properties are documented where the stubs document them.
        assert obj.__doc__ == STUB_DOCS.get(key)
        return
    assert obj.__doc__, f"{key} has no documentation"
    assert obj.__doc__ == shown_doc(key)
    if not isinstance(obj, type):
        # The documentation leaves the signature block as it was, and
        # inspect reads it (except where a parameter is named like a
        # keyword: create_class's `class`).
        params = obj.__text_signature__.strip("()").split(", ")
        if not any(keyword.iskeyword(p.split("=")[0]) for p in params):
            inspect.signature(obj)


ENTRIES = list(entries())


@pytest.mark.parametrize("key, obj", ENTRIES, ids=[key for key, _ in ENTRIES])
def test_every_entry_shows_its_stub_docstring(key, obj):
    check_documented(key, obj)


def test_object_types_show_their_stub_docstrings(tmp_path):
    # The classes of objects, which the module does not export.
    table = tables.from_xml(tmp_path, klass("class Base", prop("m_a", "int")), klass("class Leaf", base="class Base"))
    obj = table.create_class("class Leaf")
    check_documented("BaseIterator", type(obj.base_class_iter()))
    check_documented("PyZUDynamicClass", type(obj))
    methods = list(entries(type(obj)))
    assert len(methods) > 10
    for key, member in methods:
        check_documented(key, member)


@pytest.mark.parametrize(
    "obj, key, signature",
    [
        (zuclass, "", None),
        (zuclass.load_classes, "load_classes", "load_classes(client_defs)"),
        (zuclass.ZUBinaryFileReader.read_raw_file, "ZUBinaryFileReader.read_raw_file", "read_raw_file(self, /, path, options=0)"),
        (FieldFlags.save, "FieldFlags.save", "save()"),
        (zuclass.Color, "Color", "Color(r, g, b, a)"),
        # Slot methods keep the interpreter's own documentation.
        (FieldFlags, "FieldFlags", "__or__(self, value, /)\n |      Return self|value."),
    ],
    ids=["module", "function", "method", "static", "class", "slots"],
)
def test_help_shows_signature_and_documentation(obj, key, signature):
    text = pydoc.render_doc(obj, renderer=pydoc.plaintext)
    if signature:
        assert signature in text
    for line in shown_doc(key).splitlines():
        assert line.strip() in text


def test_module_documentation():
    assert zuclass.__doc__ == STUB_DOCS[""]
    assert zuclass.InternalError.__doc__ == STUB_DOCS["InternalError"]
    assert zuclass.Mode.__text_signature__ is None


@pytest.mark.parametrize(
    "owner, name, body, result",
    [
        pytest.param(None, "load_classes", None, STUB_DOCS["load_classes"], id="function"),
        pytest.param("FieldFlags", "__new__", None, STUB_DOCS["FieldFlags.__new__"], id="constructor"),
        # Callables outside the stubs (the test hooks) bring their own.
        pytest.param(None, "not_in_the_stubs", "its own text", "its own text", id="own"),
    ],
)
def test_registration_takes_documentation_from_the_stubs(owner, name, body, result):
    assert hooks.doc_body(owner, name, body) == result


@pytest.mark.parametrize(
    "owner, name, body, message",
    [
        pytest.param("PyZUDynamicClass", "__no_such__", None,
                     "PyZUDynamicClass.__no_such__ has no docstring in the stubs", id="missing"),
        pytest.param(None, "load_classes", "a second text",
                     "load_classes is documented both in the stubs and in the code", id="twice"),
    ],
)
def test_registration_refuses_a_missing_or_second_documentation(owner, name, body, message):
    with pytest.raises(zuclass.InternalError, match="^" + re.escape(message)):
        hooks.doc_body(owner, name, body)


def test_version_is_the_package_version():
    version = zuclass.__version__
    assert type(version) is str
    assert re.fullmatch(r"\d+(\.\d+)*((a|b|rc)\d+)?(\.post\d+)?(\.dev\d+)?", version)
    try:
        dist = importlib.metadata.distribution("zuclass")
        module = Path(zuclass.__file__).resolve()
        installed = any(Path(dist.locate_file(f)).resolve() == module for f in dist.files or ())
    except importlib.metadata.PackageNotFoundError:
        installed = False
    if installed:
        assert version == dist.version
    else:  # built in place: the source tree's version
        assert version == tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
