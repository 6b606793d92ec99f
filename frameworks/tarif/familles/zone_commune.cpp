// The card's common zone of complementary data: its integrity control and its decoding into the
// contract's structures.
//
// The zone is at most 115 characters C0..C114, each carrying the six-bit value Ci - 0x20 (a
// shorter zone reads as padded with value 0). Written most significant bit first they make 690
// bits: V0..V111 are 84 data bytes, the two high bits of V112 the top of an 85th byte (its six
// low bits 0), then the 16-bit CRC: the low four bits of V112, V113 and V114. The CRC is the
// package one (reflected CCITT 0x8408 from 0, bytes swapped) over the 85 bytes.
//
// Decoded, V0..V111 taken in pairs give 56 x 3 hexadecimal digits, the 168-character contract.
// Its letters A to E are markers, every other run of characters a value:
//   zone        = class-list ending | 'D' formula arguments class-list ending
//   class-list  = ('A' class service)+        service   = 'C' code | 'B' formula arguments
//   arguments   = nothing | 'C' '4' | 'C' parameter ('C' parameter)*
//   ending      = 'E', then '0' unless 'E' is the 168th character
//   class 1-4 digits, formula 1-3 digits, code one of 1 2 3 5, parameter 2-6 digits.
//
// The analysis state belongs to this file alone. Every store into a structure is checked first:
// a ninth parameter, or more structures than the invoice holds, refuses the zone ("0214") rather
// than write past the record.
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"
#include "package_zuv.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t LONGUEUR_ZONE = 115;
constexpr std::size_t NB_OCTETS_CRC = 85;
constexpr std::size_t LONGUEUR_CONTRAT = 168;
constexpr char CHIFFRES[] = "0123456789ABCDEF";

// The six-bit values of the zone, each a signed 8-bit number (characters outside 0x20..0x5F give
// values outside 0..63, which the CRC or the syntax then refuses).
void valeurs(const char* zone, int8_t v[LONGUEUR_ZONE + 1]) {
  std::memset(v, 0, LONGUEUR_ZONE + 1);
  const std::size_t n = zone != nullptr ? strnlen(zone, LONGUEUR_ZONE) : 0;
  for (std::size_t i = 0; i < n; ++i) v[i] = int8_t(uint8_t(uint8_t(zone[i]) - 0x20));
}

struct Analyse {
  char Contrat[LONGUEUR_CONTRAT];
  std::size_t token;  // cursor into Contrat
  uint16_t lg;
  uint16_t tailleZoneCC;
  uint16_t marqueur;
  uint16_t indiceParam;
  uint16_t b0;
  bool bPremiereFois;
  bool bFormuleGenerique;
};

Analyse& analyse() {
  static Analyse a;
  return a;
}

bool marque(char c) { return c >= 'A' && c <= 'E'; }

// A terminated copy of the contract from `debut`, for the traces.
struct Extrait {
  char texte[LONGUEUR_CONTRAT + 1];
  explicit Extrait(std::size_t debut) {
    const Analyse& a = analyse();
    const std::size_t n = debut < LONGUEUR_CONTRAT ? LONGUEUR_CONTRAT - debut : 0;
    if (n > 0) std::memcpy(texte, a.Contrat + debut, n);
    texte[n] = '\0';
  }
};

// The current token as text (empty past the end).
struct Jeton {
  char texte[LONGUEUR_CONTRAT + 1];
  Jeton() {
    const Analyse& a = analyse();
    std::size_t n = 0;
    if (a.token < LONGUEUR_CONTRAT) {
      n = a.lg;
      if (n > LONGUEUR_CONTRAT - a.token) n = LONGUEUR_CONTRAT - a.token;
      std::memcpy(texte, a.Contrat + a.token, n);
    }
    texte[n] = '\0';
  }
};

bool courant(char marqueur) {
  const Analyse& a = analyse();
  return a.token < LONGUEUR_CONTRAT && a.lg == 1 && a.Contrat[a.token] == marqueur;
}

// The current token when it is a value of `min` to `max` decimal digits.
bool chiffres(std::size_t min, std::size_t max, long* valeur) {
  const Analyse& a = analyse();
  if (a.token >= LONGUEUR_CONTRAT || a.lg < min || a.lg > max) return false;
  long v = 0;
  for (std::size_t i = 0; i < a.lg; ++i) {
    const char c = a.Contrat[a.token + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *valeur = v;
  return true;
}

void rejeter() { analyse().b0 = 0; }

// `valeur` (below 10^n) in n digits with leading zeros, and a terminator.
void chiffres_fixes(char* texte, int n, long valeur) {
  for (int i = n - 1; i >= 0; --i, valeur /= 10) texte[i] = char('0' + valeur % 10);
  texte[n] = '\0';
}

// The structure being filled, or none when the invoice's array is full.
StructureZoneCommune* structure(StructureZoneCommune* s) {
  const uint16_t m = analyse().marqueur;
  return m < NB_MAX_STRUCTURES ? &s[m] : nullptr;
}

void usSTSA8_Avancer() {
  Analyse& a = analyse();
  a.token += a.lg;
  if (a.token >= LONGUEUR_CONTRAT) return;
  uint16_t n = 1;
  if (!marque(a.Contrat[a.token]))
    while (a.token + n < LONGUEUR_CONTRAT && !marque(a.Contrat[a.token + n])) ++n;
  a.lg = n;
  a.tailleZoneCC = uint16_t(a.tailleZoneCC + n);
}

uint16_t usSTSA8_No_Classe_Prestation(StructureZoneCommune* s) {
  long v = 0;
  if (!chiffres(1, 4, &v)) return 0;
  const Jeton j;
  for (const char* c = j.texte; *c != '\0'; ++c) STSA8_TRACE(2, "Numero classe prestation = %c", *c);
  StructureZoneCommune* cible = structure(s);
  if (cible == nullptr) return 0;
  chiffres_fixes(cible->NumClasse, 4, v);
  STSA8_TRACE(2, "Structure num %u num prestation = %s ", unsigned(analyse().marqueur), cible->NumClasse);
  STSA8_TRACE(2, "%s", "Numéro de classe de prestation"_w1252.c_str());
  return 1;
}

uint16_t usSTSA8_Code_Traitement(StructureZoneCommune* s) {
  long v = 0;
  if (!chiffres(1, 1, &v) || v == 0 || v == 4 || v > 5) return 0;
  StructureZoneCommune* cible = structure(s);
  if (cible == nullptr) return 0;
  cible->CodeTraitement = uint16_t(v);
  STSA8_TRACE(2, "Structure num %u code traitement %ld", unsigned(analyse().marqueur), v);
  STSA8_TRACE(2, "Code traitement");
  return 1;
}

uint16_t usSTSA8_No_Formule(StructureZoneCommune* s) {
  long v = 0;
  if (!chiffres(1, 3, &v)) return 0;
  StructureZoneCommune* cible = structure(s);
  if (cible == nullptr) return 0;
  const Jeton j;
  chiffres_fixes(cible->NumFormule, 3, v);
  STSA8_TRACE(2, "Structure num %u numformule = %s", unsigned(analyse().marqueur), j.texte);
  STSA8_TRACE(2, "%s", "Numéro de formule"_w1252.c_str());
  return 1;
}

uint16_t usSTSA8_Code_Traitement_Param_Form_Val_Ps() {
  const Analyse& a = analyse();
  return a.token < LONGUEUR_CONTRAT && a.lg == 1 && a.Contrat[a.token] == '4' ? 1 : 0;
}

uint16_t usSTSA8_Parametre(StructureZoneCommune* s) {
  Analyse& a = analyse();
  long v = 0;
  if (!chiffres(2, 6, &v)) return 0;
  StructureZoneCommune* cible = structure(s);
  // A structure holds eight parameters: a ninth refuses the zone.
  if (cible == nullptr || a.indiceParam >= NB_PARAMETRES) return 0;
  cible->Parametres[a.indiceParam] = ParametreL{1, v};
  STSA8_TRACE(2, "Structure num %u param num = %u param = %ld", unsigned(a.marqueur),
              unsigned(a.indiceParam), v);
  STSA8_TRACE(2, "%s", "Paramètre"_w1252.c_str());
  ++a.indiceParam;
  return 1;
}

void usSTSA8_Liste_Parametres(uint16_t mode, StructureZoneCommune* s) {
  if (mode == 0) {
    if (!usSTSA8_Parametre(s)) return rejeter();
    usSTSA8_Avancer();
  }
  while (courant('C')) {
    usSTSA8_Avancer();
    if (!usSTSA8_Parametre(s)) return rejeter();
    usSTSA8_Avancer();
  }
}

void usSTSA8_Liste_Arguments(StructureZoneCommune* s) {
  if (!courant('C')) return;
  usSTSA8_Avancer();
  if (usSTSA8_Code_Traitement_Param_Form_Val_Ps()) {
    STSA8_TRACE(2, "Code_Traitement_Param_Form_Val_Ps");
    usSTSA8_Avancer();
    return;
  }
  usSTSA8_Liste_Parametres(0, s);
}

void usSTSA8_Classe_De_Prestation(StructureZoneCommune* s) {
  STSA8_TRACE(2, "Classe de prestation = %s", Extrait(analyse().token).texte);
  if (courant('C')) {
    usSTSA8_Avancer();
    if (!usSTSA8_Code_Traitement(s)) return rejeter();
    usSTSA8_Avancer();
  } else if (courant('B')) {
    usSTSA8_Avancer();
    if (!usSTSA8_No_Formule(s)) return rejeter();
    usSTSA8_Avancer();
    usSTSA8_Liste_Arguments(s);
  } else {
    rejeter();
  }
}

void usSTSA8_Liste_Garanties_Specifiques(StructureZoneCommune* s) {
  Analyse& a = analyse();
  for (;;) {
    STSA8_TRACE(2, "Garanties = %s", Extrait(a.token).texte);
    if (a.bPremiereFois && !a.bFormuleGenerique) {
      a.bPremiereFois = false;
    } else {
      StructureZoneCommune* cible = structure(s);
      if (cible == nullptr) return rejeter();
      cible->NbParametres = a.indiceParam;
      STSA8_TRACE(2, "STRUCTURE NUM %u NB PARAM = %u ", unsigned(a.marqueur), unsigned(a.indiceParam));
      ++a.marqueur;
    }
    StructureZoneCommune* cible = structure(s);
    if (cible == nullptr) return rejeter();
    cible->CodeTraitement = 0;
    if (!courant('A')) return;
    usSTSA8_Avancer();
    a.indiceParam = 0;
    if (!usSTSA8_No_Classe_Prestation(s)) return rejeter();
    usSTSA8_Avancer();
    usSTSA8_Classe_De_Prestation(s);
    if (a.b0 == 0) return;
  }
}

// The 'E' that ends the contract, followed by '0' unless it is the last character.
void fin_contrat() {
  const Analyse& a = analyse();
  if (!courant('E')) return rejeter();
  if (a.tailleZoneCC < LONGUEUR_CONTRAT && a.Contrat[a.token + 1] != '0') rejeter();
}

uint16_t usSTSA8_AnalyserSyntaxeZoneCommune(StructureZoneCommune* s) {
  Analyse& a = analyse();
  STSA8_TRACE(2, "%s", "Début Analyse syntaxique tableau du transcodé "_w1252.c_str());
  usSTSA8_Avancer();
  if (courant('A')) {
    usSTSA8_Liste_Garanties_Specifiques(s);
    if (a.b0) fin_contrat();
  } else if (courant('D')) {
    usSTSA8_Avancer();
    if (!usSTSA8_No_Formule(s)) {
      rejeter();
    } else {
      std::memcpy(s[0].NumClasse, "    ", 5);
      s[0].CodeTraitement = 0;
      a.bFormuleGenerique = true;
      STSA8_TRACE(2, "Structure num %u num classe de prestation = vide", unsigned(a.marqueur));
      usSTSA8_Avancer();
      usSTSA8_Liste_Arguments(s);
      if (a.b0) usSTSA8_Liste_Garanties_Specifiques(s);
      if (a.b0) fin_contrat();
    }
  } else {
    rejeter();
  }
  return a.b0;
}

uint16_t usSTSA8_VerifierDoublons(const StructureZoneCommune* s) {
  const uint16_t n = analyse().marqueur;
  for (uint16_t i = 0; i < n && i < NB_MAX_STRUCTURES; ++i)
    for (uint16_t j = uint16_t(i + 1); j < n && j < NB_MAX_STRUCTURES; ++j)
      if (std::strcmp(s[i].NumClasse, s[j].NumClasse) == 0) return 0;
  return 1;
}

// The digit of a value below 16; any other value stays as it is.
char usSTSA8_ConversionASCII(int valeur) {
  return valeur >= 0 && valeur < 16 ? CHIFFRES[valeur] : char(uint8_t(valeur));
}

// 1 after recording the diagnostic; the recording's failure otherwise.
uint16_t refuser(ListeDiagnosticsA8* l, const char* code) {
  const uint16_t cr = usSTSA8_SoumettreDiagnostic(l, code, "");
  return cr != STSA8_OK ? cr : 1;
}

}  // namespace

uint16_t usSTSA8_ControlerIntegriteZoneCommune(const char* ZoneCommune, ListeDiagnosticsA8* l) {
  STSA8_TRACE(2, "usSTSA8_ControlerIntegriteZoneCommune >> IN");
  int8_t v[LONGUEUR_ZONE + 1];
  valeurs(ZoneCommune, v);
  uint8_t octets[NB_OCTETS_CRC];
  for (std::size_t g = 0; g < 28; ++g) {
    const int a = v[4 * g], b = v[4 * g + 1], c = v[4 * g + 2], d = v[4 * g + 3];
    octets[3 * g] = uint8_t((unsigned(a) << 2) | unsigned(b >> 4));
    octets[3 * g + 1] = uint8_t((unsigned(b) << 4) | unsigned(c >> 2));
    octets[3 * g + 2] = uint8_t((unsigned(c) << 6) | unsigned(d));
  }
  octets[84] = uint8_t((unsigned(v[112]) << 2) & 0xC0);
  const uint16_t lu = uint16_t(((unsigned(v[112]) << 12) & 0xFFFF) | ((unsigned(v[113]) & 0x3F) << 6) |
                               (unsigned(v[114]) & 0x3F));
  STSA8_TRACE(2, "CRC_lu =%x", unsigned(lu));
  const uint16_t calcule = crc_package(octets, NB_OCTETS_CRC);
  STSA8_TRACE(2, "CRC_16 =%x", unsigned(calcule));
  uint16_t cr = STSA8_OK;
  if (lu == calcule) {
    STSA8_TRACE(2, "Les deux CRC sont identiques");
  } else {
    STSA8_TRACE(2, "%s", "Les deux CRC sont différents! Erreur bloquante"_w1252.c_str());
    cr = refuser(l, "0213");
  }
  STSA8_TRACE(2, "usSTSA8_ControlerIntegriteZoneCommune << OUT : cr=0x%04X", cr);
  return cr;
}

uint16_t usSTSA8_DecoderZoneCommune(StructureZoneCommune* structures, const char* ZoneCommune,
                                    uint16_t* nombre, ListeDiagnosticsA8* l) {
  STSA8_TRACE(2, "usSTSA8_DecoderZoneCommune >> IN");
  Analyse& a = analyse();
  int8_t v[LONGUEUR_ZONE + 1];
  valeurs(ZoneCommune, v);
  for (std::size_t k = 0; k < 56; ++k) {
    const int x = v[2 * k], y = v[2 * k + 1];
    a.Contrat[3 * k] = usSTSA8_ConversionASCII(x >> 2);
    a.Contrat[3 * k + 1] = usSTSA8_ConversionASCII(((x * 4) & 12) | (y >> 4));
    a.Contrat[3 * k + 2] = usSTSA8_ConversionASCII(y & 15);
  }
  // The contract has no terminator: the trace shows a terminated copy.
  STSA8_TRACE(2, "%s = %s", "Tableau transcodé"_w1252.c_str(), Extrait(0).texte);
  a.token = 0;
  a.lg = 0;
  a.b0 = 1;
  a.tailleZoneCC = 0;
  a.marqueur = 0;
  a.indiceParam = 0;
  a.bPremiereFois = true;
  a.bFormuleGenerique = false;
  for (int i = 0; i < NB_MAX_STRUCTURES; ++i) structures[i] = StructureZoneCommune{};
  uint16_t cr = STSA8_OK;
  if (usSTSA8_AnalyserSyntaxeZoneCommune(structures) == 0) {
    STSA8_TRACE(2, "Analyse Zone Commune KO");
    cr = refuser(l, "0214");
  } else if (usSTSA8_VerifierDoublons(structures) == 0) {
    STSA8_TRACE(2, "Analyse Zone Commune KO => Classes de prestation en double");
    cr = refuser(l, "0214");
  } else {
    STSA8_TRACE(2, "Analyse Zone Commune OK");
    *nombre = a.marqueur;
  }
  STSA8_TRACE(2, "usSTSA8_DecoderZoneCommune << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::familles
