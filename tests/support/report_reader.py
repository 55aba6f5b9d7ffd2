#!/usr/bin/env python3
"""Reads the runner's machine reports as their readers do, and prints what they hold.

    report_reader.py json FILE       every line must be a JSON object; prints "{name} {event}"
                                     for each test result (with " {message}" when there is one)
    report_reader.py junit FILE...   each file must be a JUnit document; prints, merged over the
                                     files, "{classname}::{name} {outcome}" for each test case,
                                     outcome passed, skipped or failed:{type}, in document order
    report_reader.py junit-output FILE  the same document; prints "{classname}::{name} {text}" for each
                                     test case with a <system-out>, the text as a JSON string

Ends with status 1 and the reason on standard error when a report does not parse.
"""
import json
import sys
import xml.etree.ElementTree as ElementTree


def read_json(path):
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            try:
                event = json.loads(line)
            except ValueError as error:
                sys.exit(f"{path}:{number}: not JSON ({error}): {line!r}")
            if not isinstance(event, dict):
                sys.exit(f"{path}:{number}: not an object: {line!r}")
            if event.get("type") == "test" and "event" in event and event["event"] not in ("started", "timeout"):
                text = f"{event['name']} {event['event']}"
                if "message" in event:
                    text += " " + event["message"]
                print(text)


def read_junit(paths):
    for path in paths:
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as error:
            sys.exit(f"{path}: not XML: {error}")
        for case in root.iter("testcase"):
            failure = case.find("failure")
            if failure is not None:
                outcome = "failed:" + failure.get("type", "")
            elif case.find("skipped") is not None:
                outcome = "skipped"
            else:
                outcome = "passed"
            print(f"{case.get('classname')}::{case.get('name')} {outcome}")


def read_junit_output(path):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        sys.exit(f"{path}: not XML: {error}")
    for case in root.iter("testcase"):
        output = case.find("system-out")
        if output is not None:
            print(f"{case.get('classname')}::{case.get('name')} {json.dumps(output.text or '')}")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("json", "junit", "junit-output"):
        sys.exit(__doc__)
    if sys.argv[1] == "json":
        read_json(sys.argv[2])
    elif sys.argv[1] == "junit-output":
        read_junit_output(sys.argv[2])
    else:
        read_junit(sys.argv[2:])


main()
