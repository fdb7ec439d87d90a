#!/usr/bin/env python3
"""Writes the four input files (person.inp, Employee.inp, Location.inp,
State.inp) for a given number of persons, deterministically: the same
arguments always give the same bytes.

Every size holds the cases the imports tell apart: states inside and outside
the USA, locations with a second office (LOCID2 2) and in states missing from
the state file, employees with EMPID2 "AA" and others on either office, and
persons whose salesman exists or not, whose state is missing or blank, and
whose names carry commas and double quotes.

    tools/generate_inputs.py --persons 1000000 --out /tmp/inputs
"""

import argparse
import os
import random

US_STATES = [
    ("AL", "Alabama"), ("AK", "Alaska"), ("AZ", "Arizona"), ("AR", "Arkansas"),
    ("CA", "California"), ("CO", "Colorado"), ("CT", "Connecticut"), ("DE", "Delaware"),
    ("DC", "District of Columbia"), ("FL", "Florida"), ("GA", "Georgia"), ("HI", "Hawaii"),
    ("ID", "Idaho"), ("IL", "Illinois"), ("IN", "Indiana"), ("IA", "Iowa"),
    ("KS", "Kansas"), ("KY", "Kentucky"), ("LA", "Louisiana"), ("ME", "Maine"),
    ("MD", "Maryland"), ("MA", "Massachusetts"), ("MI", "Michigan"), ("MN", "Minnesota"),
    ("MS", "Mississippi"), ("MO", "Missouri"), ("MT", "Montana"), ("NE", "Nebraska"),
    ("NV", "Nevada"), ("NH", "New Hampshire"), ("NJ", "New Jersey"), ("NM", "New Mexico"),
    ("NY", "New York"), ("NC", "North Carolina"), ("ND", "North Dakota"), ("OH", "Ohio"),
    ("OK", "Oklahoma"), ("OR", "Oregon"), ("PA", "Pennsylvania"), ("RI", "Rhode Island"),
    ("SC", "South Carolina"), ("SD", "South Dakota"), ("TN", "Tennessee"), ("TX", "Texas"),
    ("UT", "Utah"), ("VT", "Vermont"), ("VA", "Virginia"), ("WA", "Washington"),
    ("WV", "West Virginia"), ("WI", "Wisconsin"), ("WY", "Wyoming"),
]
# Outside the USA; "ON" and "QC" also appear as codes of no US state, "BC"
# likewise, and Mexico's "CHIH" is longer than the two characters of State.
FOREIGN_STATES = [
    ("CAN", "ON", "Ontario"), ("CAN", "QC", "Quebec"), ("CAN", "BC", "British Columbia"),
    ("CAN", "AB", "Alberta"), ("MEX", "JAL", "Jalisco"), ("MEX", "CHIH", "Chihuahua"),
    ("MEX", "NL", "Nuevo Leon"), ("UK", "KENT", "Kent"),
]
# State codes that the state file does not hold.
MISSING_STATES = ["ZZ", "XX"]

FIRST = ["James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda",
         "William", "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica",
         "Thomas", "Sarah", "Charles", "Karen", "Daniel", "Nancy", "Matthew", "Lisa", "Ann"]
LAST = ["Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
        "Rodriguez", "Martinez", "Hernandez", "Lopez", "Wilson", "Anderson", "Taylor",
        "Thomas", "Moore", "Jackson", "Martin", "Lee", "Thompson", "White", "Harris", "Clark"]
TOWNS = ["Springfield", "Riverside", "Franklin", "Greenville", "Bristol", "Clinton",
         "Fairview", "Salem", "Madison", "Georgetown", "Arlington", "Ashland", "Dover",
         "Oxford", "Jackson", "Burlington", "Manchester", "Milton", "Newport", "Auburn"]
OFFICES = ["Downtown", "Airport", "Harbor", "Uptown", "Mill Road", "Central", "Eastside",
           "Westgate", "Northfield", "Southpark"]


def text(value, width):
    """A quoted text field, cut to its width; inner quotes doubled."""
    value = value[:width]
    return '"' + value.replace('"', '""') + '"'


def person_name(rng, i):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    form = i % 17
    if form == 3:
        return f"{last}, {first}"           # a comma inside the field
    if form == 7:
        return f'{first} "{first[:3]}" {last}'  # double quotes inside the field
    if form == 11:
        return f"O'{last}, {first[0]}."      # apostrophe and comma
    return f"{first} {last}"


def state_rows():
    rows = [("USA", code, name) for code, name in US_STATES]
    rows += FOREIGN_STATES
    return rows


def location_rows(rng, count):
    """(LOCID1, LOCID2, NAME, COUNTRY, STATE); some ids have a second office."""
    rows = []
    for loc in range(1, count + 1):
        offices = 2 if loc % 3 == 0 else 1
        for office in range(1, offices + 1):
            if loc % 7 == 0:
                country, state = "USA", MISSING_STATES[loc % len(MISSING_STATES)]
            elif loc % 5 == 0:
                country, state, _ = FOREIGN_STATES[loc % len(FOREIGN_STATES)]
            else:
                country, state = "USA", US_STATES[rng.randrange(len(US_STATES))][0]
            name = f"{OFFICES[loc % len(OFFICES)]} {rng.choice(TOWNS)}"
            if office == 2:
                name = "Annex, " + name
            rows.append((loc, office, name, country, state))
    return rows


def employee_rows(rng, count, locations):
    """(EMPID1, EMPID2, NAME, LOCATION, LOCID2); some ids also have a "BB" entry."""
    rows = []
    for emp in range(1, count + 1):
        suffixes = ["AA", "BB"] if emp % 4 == 0 else (["CC"] if emp % 9 == 0 else ["AA"])
        for suffix in suffixes:
            loc = rng.randrange(1, locations + 2)   # now and then a location that is not there
            office = 2 if (emp + len(suffix)) % 5 == 0 else 1
            rows.append((emp, suffix, person_name(rng, emp), loc, office))
    return rows


def person_rows(rng, count, employees):
    """(ID, NAME, HOME, COUNTRY, STATE, SALESMAN, SALESMANID2)."""
    for pid in range(1, count + 1):
        form = pid % 23
        if form == 5:
            country, state = "USA", ""                           # blank state
        elif form == 9:
            country, state = "USA", MISSING_STATES[pid % 2]     # not in the state file
        elif form in (13, 14):
            country, state, _ = FOREIGN_STATES[pid % len(FOREIGN_STATES)]
        else:
            country, state = "USA", US_STATES[rng.randrange(len(US_STATES))][0]
        salesman = rng.randrange(1, employees + 1)
        if pid % 19 == 0:
            salesman = employees + 1 + pid % 50                 # no such employee
        suffix = "BB" if pid % 11 == 0 else "AA"
        yield (pid, person_name(rng, pid), rng.choice(TOWNS), country, state, salesman, suffix)


def write(path, rows, layout):
    """layout: per field None for a number, else the text width."""
    with open(path, "w", encoding="ascii", newline="\n") as out:
        for row in rows:
            fields = [str(v) if w is None else text(v, w) for v, w in zip(row, layout)]
            out.write(",".join(fields) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--persons", type=int, default=300)
    parser.add_argument("--out", default=".")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.persons < 0:
        parser.error("--persons must not be negative")

    persons = args.persons
    locations = max(12, persons // 100)
    employees = max(40, persons // 20)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    write(os.path.join(args.out, "State.inp"), state_rows(), [5, 5, 30])
    write(os.path.join(args.out, "Location.inp"), location_rows(rng, locations),
          [None, None, 20, 5, 5])
    write(os.path.join(args.out, "Employee.inp"), employee_rows(rng, employees, locations),
          [None, 5, 20, None, None])
    write(os.path.join(args.out, "person.inp"), person_rows(rng, persons, employees),
          [None, 20, 20, 5, 5, None, 5])


if __name__ == "__main__":
    main()
