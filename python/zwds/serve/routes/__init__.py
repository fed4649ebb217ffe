"""The API's endpoints, a module per resource; importing them declares them (see api.py)."""

MODULES = ("charts", "calendar", "search", "options", "names", "places", "records", "meta")
