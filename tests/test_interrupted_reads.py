"""Reads that a signal interrupts carry on: the class database, the
class-definition XML and object files, each fed slowly through a named pipe
by another process that signals this one while it waits for the next piece."""

import os
import signal
import subprocess
import sys

import pytest

import zuclass
from support.class_xml import document, klass, prop, write
from support.object_stream import Bits, bind_file, obj, prop as sprop, stream
from support.workspace import posix_only
from zuclass import hash_field_type, vel_hash_string

pytestmark = posix_only

SCHEMA = document(klass("class Box", prop("m_n", "unsigned int")))
BOX = bind_file(stream(obj(vel_hash_string("class Box"),
                           sprop(hash_field_type("m_n", "unsigned int"), Bits().u(7, 32)))))

# Writes the file in four pieces, signalling the reader between them, when
# it is waiting in a read.
FEEDER = """
import os, signal, sys, time
data = open(sys.argv[2], 'rb').read()
step = len(data) // 4 + 1
with open(sys.argv[1], 'wb', buffering=0) as pipe:
    for start in range(0, len(data), step):
        pipe.write(data[start:start + step])
        time.sleep(0.02)
        os.kill(os.getppid(), signal.SIGUSR1)
        time.sleep(0.02)
"""


@pytest.fixture
def through_pipe(tmp_path):
    """Runs read(pipe) while a child feeds `data` into the pipe; returns what
    read returned and how often the reader was signalled."""
    received = []
    # A Python handler lets the system call return EINTR (no SA_RESTART).
    previous = signal.signal(signal.SIGUSR1, lambda *_: received.append(1))

    def run(data, read):
        source = tmp_path / "source"
        source.write_bytes(data)
        pipe = tmp_path / "pipe"
        os.mkfifo(pipe)
        feeder = subprocess.Popen([sys.executable, "-c", FEEDER, str(pipe), str(source)])
        try:
            result = read(str(pipe))
        finally:
            feeder.wait(timeout=60)
        return result, len(received)

    yield run
    signal.signal(signal.SIGUSR1, previous)


def test_class_database(tmp_path, through_pipe):
    database = tmp_path / "classes.cdb"
    zuclass.convert_xml_to_cdb(str(write(tmp_path / "classes.xml", SCHEMA)), str(database))
    table, signals = through_pipe(database.read_bytes(), zuclass.load_classes)
    assert signals > 0
    assert zuclass.ZUBinaryFileReader(table).read_bytes(BOX).m_n == 7


def test_class_definitions(tmp_path, through_pipe):
    out = tmp_path / "classes.cdb"
    _, signals = through_pipe(SCHEMA.encode(), lambda pipe: zuclass.convert_xml_to_cdb(pipe, str(out)))
    assert signals > 0
    assert zuclass.ZUBinaryFileReader(zuclass.load_classes(str(out))).read_bytes(BOX).m_n == 7


def test_object_file(tmp_path, through_pipe):
    database = tmp_path / "classes.cdb"
    zuclass.convert_xml_to_cdb(str(write(tmp_path / "classes.xml", SCHEMA)), str(database))
    reader = zuclass.ZUBinaryFileReader(zuclass.load_classes(str(database)))
    box, signals = through_pipe(BOX, reader.read_file)
    assert signals > 0
    assert box.m_n == 7
