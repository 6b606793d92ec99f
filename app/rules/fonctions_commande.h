#pragma once
// The small computations a host program asks through command 12 (IDM_FONCTIONS) without any
// dialog: the letter chooses the function, the rest of the command's parameter (at most 1 023
// characters) is its argument text, split at each '\' into items numbered from 0. Each function
// clears the interaction flag 0x200000 of Mode_KOB and gives one answer text back through
// KOB_Retour with its result letter. Failures show in the answer ("Erreur pour : <code>", an
// empty entry, "N", the too-many message); the functions report nothing themselves.
//
//   C  KOB_Fonction_CCAM         code \ date \ type \ type ...            -> C texts joined by '\'
//   F  KOB_Fonction_CCAMFiltre   filter [\ grouping code [\ word [\ word]]] -> F codes joined by '+'
//   E  KOB_Fonction_Exoneration  scheme \ speciality \ act, then triples
//                                coverage (5 characters) \ flag \ flag       -> C "<rate>\<label>"...
//   U  KOB_Fonction_CMUAME       pairs type \ date                         -> C O/N joined by '\'
//   A  KOB_Fonction_Actes        the simple act pricing's five items        -> A (empty)
//   S  KOB_Fonction_PdS          none (the invoice zone)                    -> S properties
// A last triple (E) or pair (U) cut short is ignored.
#include <cstddef>
#include <cstdint>
#include <string>

// Most characters of an argument text taken.
inline constexpr std::size_t kTailleArgumentFonction = 1023;
// Longest answer of the filter search before it is replaced by the too-many message.
inline constexpr std::size_t kMaximumReponseFiltre = 2048;

int32_t KOB_Fonction_CCAM(int64_t fenetre, const char* argument);
int32_t KOB_Fonction_CCAMFiltre(int64_t fenetre, const char* argument);
int32_t KOB_Fonction_Exoneration(int64_t fenetre, const char* argument);
int32_t KOB_Fonction_CMUAME(int64_t fenetre, const char* argument, const uint8_t* zone_carte,
                            uint64_t longueur);
int32_t KOB_Fonction_Actes(int64_t fenetre, const char* argument);
int32_t KOB_Fonction_PdS(int64_t fenetre, const uint8_t* zone_facture, uint64_t longueur);
// Hands the case to DefinirCasSimulation; 0.
int32_t KOB_Fonction_CasSimulation(int32_t cas);

// The answers alone, without KOB_Retour: what each function gives back after its letter.
// Used by the functions above and by the argument readers' harness.
std::string Fonction_ReponseCCAM(const char* argument);
std::string Fonction_ReponseCCAMFiltre(const char* argument);
std::string Fonction_ReponseExoneration(int64_t fenetre, const char* argument);
std::string Fonction_ReponseCMUAME(const char* argument, const uint8_t* zone_carte,
                                   uint64_t longueur);
std::string Fonction_ReponsePdS(const uint8_t* zone_facture, uint64_t longueur);

// The rate text of the exoneration: "<rate> %" from 1 to 100, "ni exonération, ni modulation"
// for 0, "non remboursé" above 100 (Windows-1252).
std::string Fonction_TexteTaux(int32_t taux);
// The type number of a rights word: 1 "CMU", 2 "SCMU", 3 "AMEB", 4 "AMEC", 5 "AME", else 0.
uint16_t Fonction_TypeDroit(const char* mot);

// Installs the CCAM commands (132, 134) and the tariff and AMC settings (56, 111 from a host,
// 112); command 12's letters are the dispatcher's.
void FonctionsCommande_Installer();
