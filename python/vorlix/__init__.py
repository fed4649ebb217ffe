"""vorlix: the base astronomy and calendar package (stand-in) that the Ziwei extension calls on."""

from vorlix._native import ChineseCalendar

__all__ = ["ChineseCalendar"]
