"""The server's settings: where its data lives, its token and its limits. The command sets
them in the environment, so that every worker process reads the same ones."""

from __future__ import annotations

import dataclasses
import os
import pathlib

# Environment variables the command sets for its workers (ZWDS_TOKEN may be set by the user).
DATA_VARIABLE = "ZWDS_DATA"
TOKEN_VARIABLE = "ZWDS_TOKEN"
LOCAL_VARIABLE = "ZWDS_LOCAL_ONLY"


@dataclasses.dataclass(frozen=True)
class Settings:
    """data: the folder of the saved charts' database. token: the bearer token every API call
    must carry (None: none, allowed on the loopback only). local_only: accept only requests
    addressed to a loopback host name (DNS rebinding). max_body: request bodies in bytes.
    time_budget: seconds one request may take; search_budget: seconds one search request
    searches; search_years: the longest span a search request may cover."""

    data: pathlib.Path
    token: str | None = None
    local_only: bool = True
    max_body: int = 2 * 1024 * 1024
    time_budget: float = 10.0
    search_budget: float = 5.0
    search_years: int = 200

    @classmethod
    def from_environment(cls) -> Settings:
        from ..store import data_folder

        data = os.environ.get(DATA_VARIABLE)
        return cls(data=pathlib.Path(data) if data else data_folder(),
                   token=os.environ.get(TOKEN_VARIABLE) or None,
                   local_only=os.environ.get(LOCAL_VARIABLE, "1") != "0")
