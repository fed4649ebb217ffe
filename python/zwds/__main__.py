"""`python -m zwds`: the zwds command."""

from .cli import main

raise SystemExit(main())
