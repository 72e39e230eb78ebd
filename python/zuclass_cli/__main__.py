import sys

from zuclass_cli.cli import main

sys.exit(main())
