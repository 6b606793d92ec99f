#pragma once
// The header values of the referential that the reference files carry: what Lecteur stores when
// it reads a header and what Ecrivain writes back.
#include <optional>
#include <string>

#include "date.h"

struct EnteteReferentiel {
  std::string version;          // referential version, 4 characters
  std::string versionBaseCCAM;  // 5 characters
  std::string versionMinimale;  // minimum software version, 4 characters
  unsigned long revision = 0;
  std::string variante;         // 10 characters
  std::optional<std::string> commentaire;  // absent when the reference file has none
  Date dateDerniereModification;           // from the modifications file
};
