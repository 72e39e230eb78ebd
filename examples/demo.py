"""A short tour of zuclass: the game's string hashes, field hashes and flags."""

import zuclass
from zuclass import FieldFlags, Mode

for name in ["class GameObject", "class Creature", "m_health"]:
    print(f"{name!r}: vel={zuclass.vel_hash_string(name)} light={zuclass.light_hash_string(name)}")

print("field hash of int m_health, Velmor:", zuclass.hash_field_type("m_health", "int"))
print("field hash of int m_health, Quorin:", zuclass.hash_field_type("m_health", "int", Mode.Quorin))

flags = FieldFlags("SAVE | COPY | PUBLIC") | FieldFlags.transmit()
print(flags, "=", hex(int(flags)))
