#pragma once
// The current beneficiary: process-wide texts of the beneficiary loaded for the current invoice
// or request (last name, first name, birth date "JJ/MM/AAAA", registration number). The patients
// subsystem sets them when it loads a beneficiary; the runtime only reads them (print file
// names). Until one is loaded every field is empty.
#include <cstdint>

// Sets the four fields (null empties one); each is kept whole.
void BeneficiaireCourant_Definir(const char* nom, const char* prenom, const char* naissance,
                                 const char* immatriculation);
const char* BeneficiaireCourant_Nom();
const char* BeneficiaireCourant_Prenom();
const char* BeneficiaireCourant_Naissance();
const char* BeneficiaireCourant_Immatriculation();
