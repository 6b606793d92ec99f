#pragma once
// Validation of the check tables of tablesi.zuv against the fixed work tables of the checks and
// tops, run by the front's initialisation once the package is open: a package that a request
// could drive past them is refused with 0xD640, whatever the request.
//   TCHPZIN, TCHPZOUT  a repeated block of at most 50 member lines; TCHPZIN groups at most
//                      0x1FFF (0xB000 + group must stay a check status)
//   TGRP               no cycle among the groups TCHPZIN describes, and at most 7 of them one
//                      under another below the request (8 levels with the request itself)
//   TEXC               sets of at most 10 groups, at most 10 sets holding children of one parent
#include <cstdint>

#include "package_zuv.h"

namespace thelvane::tarif {

uint16_t usSTSI_VerifierBornesTables(PackageZuv* package);

}  // namespace thelvane::tarif
