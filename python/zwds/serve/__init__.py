"""`zwds serve`: the library over HTTP, a JSON API for charts, horoscopes, the calendar,
casting charts, patterns, the search, birth places and saved charts.

One ASGI application (Starlette, served by uvicorn), its routes grouped by resource in
`routes/`; response bodies are the library's own `to_dict` shapes (docs/chart.schema.json,
docs/horoscope.schema.json), errors RFC 9457 problem documents, the OpenAPI document generated
from the routes' declarations (`api.py`). Needs the `web` extra.

    uvicorn --factory zwds.serve.app:create_app     # what `zwds serve` runs
"""
