#pragma once
// Argument conversions shared by the Python classes.

#include <pybind11/pybind11.h>

#include <string>

#include "base/birth_records.hpp"
#include "catalog/option_selection.hpp"

namespace vorlix::ziwei::bindings {

/* to_byte_string: a str as UTF-8, bytes or bytearray as they are; any other object raises the
 * binding's cast error (RuntimeError). */
std::string to_byte_string(const pybind11::handle& value);

/* unpack_pillars: four packed pillars (16 * stem + branch each; any sequence pybind11 takes
 * for a list, not str or bytes). Raises ValueError "four pillars required" for another length
 * and "invalid pillar" for a byte that is not a valid pillar. */
FourPillars unpack_pillars(const pybind11::handle& value);

/* birth_facts_from_dict: the ten facts keys read in order into facts (lunar date, effective
 * month and year, day count, both pillar sets). A missing key raises KeyError; a value of the
 * wrong type the cast error or the pillar errors. */
void read_birth_facts(const pybind11::handle& facts_dict, BirthFacts& facts);

/* read_birth_facts_exact: the same facts from an exact dict whose values are exact ints (an
 * exact bool for lunar_is_leap, exact lists of four valid packed pillars) in their fields'
 * ranges. Returns true with facts written; false, with nothing written and no Python error
 * set, for anything else, which read_birth_facts then converts or refuses. */
bool read_birth_facts_exact(PyObject* facts_dict, BirthFacts& facts);

/* option_selection_from_dict: the eight selection keys; None or absent leaves a field empty,
 * the three maps accept anything the dict constructor accepts. */
OptionSelection option_selection_from_dict(const pybind11::dict& selection);

}  // namespace vorlix::ziwei::bindings
