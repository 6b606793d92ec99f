/*
 * Gives the root value class its virtual destructor, with default behaviour.
 */
#include "type_simple.h"

TypeDonnee::~TypeDonnee() = default;
