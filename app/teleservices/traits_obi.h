#pragma once
// The identity an INSi query looks for: name, first names, birth date and place, sex, and for
// the query by INS the INS number, its key and the OID of the authority that assigned it. It is
// put into [Standard] of the main profile, where the request templates find it, either from the
// OBi flux a calling program drops into the interface folder (OBi.par, or OBi.xml converted) or
// from a dialog in which the user enters or corrects the traits. A flux call whose command
// parameter asks for it ('H' second) is validated without the dialog being shown.
#include <cstdint>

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

// The traits dialog's change callback: does nothing (0).
int32_t OBi_SurChangementTraits(int32_t controle, int32_t t_declare, int32_t t_base,
                                char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                char* sortie, int32_t taille_sortie);
// The INS dialog's change callback: the sex field's first letter 'f'/'m' becomes 'F'/'M' and
// the field (control 503) is named in the output for refreshing.
int32_t OBi_SurChangementTraitsINS(int32_t controle, int32_t t_declare, int32_t t_base,
                                   char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                   int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                   int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                   int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                   double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                   int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                   char* sortie, int32_t taille_sortie);

// Validation callbacks (nonzero accepts; each refusal left with Dlg_MessageRefus). The name and
// the first names are upper-cased in place without accents and must be person names; the INS
// variant also refuses "--" inside a first name and an INS number whose key does not match.
int32_t OBi_ValiderTraits(int64_t fenetre, int32_t t_declare, char** t_valeurs, int32_t t_nombre,
                          int32_t b_declare, int32_t* b_valeurs, int32_t b_nombre,
                          int32_t i_declare, int32_t* i_valeurs, int32_t i_nombre,
                          int32_t n_declare, double* n_valeurs, int32_t n_nombre,
                          int32_t d_declare, int64_t* d_valeurs, int32_t d_nombre);
int32_t OBi_ValiderTraitsINS(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                             int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                             int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                             int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                             int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                             int32_t d_nombre);
