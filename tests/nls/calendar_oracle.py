#!/usr/bin/env python3
"""Prints, for every year from 1582 to 9999, what Python's proleptic
Gregorian calendar (datetime.date) says of it, one line a year:

    year  day-of-1-January  weekday-of-1-January  length-of-January ... length-of-December

The day of 1 January counts from 1960-01-01 (day 0); the weekday is 1 for
Sunday to 7 for Saturday. The calendar test walks every day of every year
from these lines.
"""
import calendar
import datetime

EPOCH = datetime.date(1960, 1, 1).toordinal()

for year in range(1582, 10000):
    first = datetime.date(year, 1, 1)
    weekday = first.isoweekday() % 7 + 1
    months = [calendar.monthrange(year, m)[1] for m in range(1, 13)]
    print(year, first.toordinal() - EPOCH, weekday, *months)
