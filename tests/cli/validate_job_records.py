#!/usr/bin/env python3
"""Validates job records of kqdownsys-cli against docs/job-record.schema.json.

Usage: validate_job_records.py SCHEMA FILE...
A FILE ending in .jsonl holds one record per line; any other FILE holds one record. Prints each
fault and exits 1 when any record does not fit the schema, 0 when all do.
"""
import json
import sys

import jsonschema


def records(path):
    with open(path, encoding="utf-8") as f:
        if path.endswith(".jsonl"):
            for number, line in enumerate(f, 1):
                yield f"{path}:{number}", json.loads(line)
        else:
            yield path, json.load(f)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    faults = 0
    for path in argv[2:]:
        for name, record in records(path):
            for error in validator.iter_errors(record):
                where = "/".join(str(p) for p in error.absolute_path)
                print(f"{name}: {where}: {error.message}")
                faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
