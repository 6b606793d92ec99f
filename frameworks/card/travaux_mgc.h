#pragma once
// The workers that the card management's entry points (api_mgc.h) call, each in the unit of its
// card: the CPS card's reading (lecture_cps.h) and cryptography (signature_cps.h), the patient
// card's reading (lecture_orbile.h), offline authentication and cryptogram
// (authentification_orbile.h), the card information requests (informations_carte.h) and the
// presence checks (presence_carte.h).
#include "authentification_orbile.h"
#include "informations_carte.h"
#include "lecture_cps.h"
#include "lecture_orbile.h"
#include "presence_carte.h"
#include "signature_cps.h"
