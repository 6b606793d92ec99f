#pragma once
// The identity an INSi query looks for: name, first names, birth date and place, sex, and for
// the query by INS the INS number, its key and the OID of the authority that assigned it. It is
// put into [Standard] of the main profile, where the request templates find it, either from the
// OBi flux a calling program drops into the interface folder (OBi.par, or OBi.xml converted) or
// from a dialog in which the user enters or corrects the traits. A flux call whose command
// parameter asks for it ('H' second) is validated without the dialog being shown.
#include <cstdint>
#include <type_traits>

#include "dialogue.h"

// 1 when the identity is defined in [Standard], 0 when the user cancelled or a silently
// validated flux held an invalid field ("Champ de donnée OBi invalide" shown, the flux kept).
// Accepted or cancelled, OBi.par is removed.
int32_t OBi_DefinirTraits(int64_t proprietaire);
// The same with the INS number, its key and the assigning authority's OID.
int32_t OBi_DefinirTraitsINS(int64_t proprietaire);

// Copies [Individu] of `source` (OBi.par, or the main profile) into [Standard] of the main
// profile, each value up to 255 characters, empty ones written empty: `Prenom` (else `Prénom`)
// as `Prenom`, or with `ins` as `ListePrenom` with `INS`, `Cle` and `OID` as `INSnum`, `INScle`
// and `INSOID`.
void OBi_CopierIndividu(const char* source, int32_t ins);

// The dialogs' callbacks, of the dialog model's shapes.
// The traits dialog's change callback: does nothing (0).
std::remove_pointer_t<Dlg_FonctionChangement> OBi_SurChangementTraits;
// The INS dialog's change callback: the sex field's first letter 'f'/'m' becomes 'F'/'M' and
// the field (control 503) is named in the output for refreshing.
std::remove_pointer_t<Dlg_FonctionChangement> OBi_SurChangementTraitsINS;
// Validation callbacks (nonzero accepts; each refusal left with Dlg_MessageRefus). The name and
// the first names are upper-cased in place without accents and must be person names; the INS
// variant also refuses "--" inside a first name and an INS number whose key does not match.
std::remove_pointer_t<Dlg_FonctionValidation> OBi_ValiderTraits;
std::remove_pointer_t<Dlg_FonctionValidation> OBi_ValiderTraitsINS;
