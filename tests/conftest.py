import logging

import pytest

from support.workspace import XML_LOGGER, Workspace

# The module asks a logger once per level whether it is enabled and keeps the
# answer, so the class-database logger must be open for debug records before
# the first record is built.
logging.getLogger(XML_LOGGER).setLevel(logging.DEBUG)

# The suite keeps the module's records to itself: the runner's own log
# capture is switched off (pyproject.toml), since it differs between its
# releases (some attach to loggers that do not propagate, and then hold
# every debug record of a test, which the memory tests count as growth).
# Records nobody asked for go to a handler that drops them, so the run stays
# quiet; a test that looks at records asks for `logs`.
logging.getLogger("zuclass").addHandler(logging.NullHandler())


class Records(logging.Handler):
    """The module's records during one test."""

    def __init__(self) -> None:
        super().__init__(logging.NOTSET)
        self.records: list[logging.LogRecord] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.records.append(record)

    def clear(self) -> None:
        self.records.clear()


@pytest.fixture
def logs():
    handler = Records()
    logger = logging.getLogger("zuclass")
    logger.addHandler(handler)
    yield handler
    logger.removeHandler(handler)


@pytest.fixture
def ws(tmp_path):
    return Workspace(tmp_path)
