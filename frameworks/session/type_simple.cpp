/*
 * Gives TypeSimple its virtual destructor, with nothing of its own to release.
 */
#include "type_simple.h"

TypeSimple::~TypeSimple() = default;
