#!/bin/sh
# Stands in for the log-on program of the telnet server in the tests.
echo log-on stand-in
