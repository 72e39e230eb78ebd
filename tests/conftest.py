import logging

import pytest

from support.workspace import XML_LOGGER, Workspace

# The module asks a logger once per level whether it is enabled and keeps the
# answer, so the class-database logger must be open for debug records before
# the first record is built.
logging.getLogger(XML_LOGGER).setLevel(logging.DEBUG)


@pytest.fixture
def ws(tmp_path):
    return Workspace(tmp_path)
