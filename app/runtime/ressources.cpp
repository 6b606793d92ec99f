/*
 * Finds built-in texts by scanning a static table, and derives run modes from them and from the
 * main profile. Ressource_Chercher is the one lookup behind existence, copying and test mode, so
 * an identifier substituted in the shared state reaches all three. Debug-test mode needs test
 * mode, and in turn opens the date gate whatever the date. Profile keys are read again at each
 * call, so a changed profile takes effect without a restart.
 */
#include "ressources.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "horloge.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace {

struct Ressource {
  int32_t identifiant;
  const char* texte;
};

// The software identifier: 12 characters; one beginning with "TEST" marks a test build.
constexpr const char* kIdentifiantLogiciel = "THELVANEOSX1";

// Fixed order, ended by identifier 0; the first entry with an identifier wins.
const Ressource kTableRessources[] = {
    {1, kIdentifiantLogiciel},
    {3, "O"}, {7, "O"}, {8, "O"}, {9, "O"}, {10, "O"}, {13, "O"}, {14, "O"}, {24, "O"},
    // Main window geometry: base = zone name, +1..+4 = x, y, width, height.
    {100, "Origine"}, {101, "20"}, {102, "78"},
    {110, "Zone_Message"}, {111, "200"}, {112, "473"}, {113, "450"}, {114, "20"},
    {120, "Zone_Indicateur"}, {121, "580"}, {122, "429"}, {123, "55"}, {124, "20"},
    {130, "Zone_Sélecteur"_w1252.c_str()}, {131, "38"}, {132, "429"}, {133, "100"}, {134, "20"},
    {140, "Zone_Etat"}, {141, "200"}, {142, "429"}, {143, "240"}, {144, "20"},
    {200, "Zone_PS"}, {201, "156"}, {202, "20"}, {203, "216"}, {204, "102"},
    {210, "Zone_Feu_PS"}, {211, "108"}, {212, "80"}, {213, "32"}, {214, "32"},
    {220, "Zone_Bouton_PS"}, {221, "62"}, {222, "6"}, {223, "85"}, {224, "60"},
    {230, "Zone_BNF"}, {231, "508"}, {232, "20"}, {233, "216"}, {234, "102"},
    {240, "Zone_Feu_OB"}, {241, "462"}, {242, "80"}, {243, "32"}, {244, "32"},
    {250, "Zone_Bouton_OB"}, {251, "418"}, {252, "6"}, {253, "85"}, {254, "60"},
    {301, "38"}, {302, "186"}, {303, "18"}, {304, "215"},
    {311, "58"}, {312, "186"}, {313, "77"}, {314, "215"},
    {321, "134"}, {322, "186"}, {323, "388"}, {324, "215"},
    {341, "220"}, {342, "186"}, {343, "298"}, {344, "215"},
    {351, "518"}, {352, "186"}, {353, "54"}, {354, "215"},
    {361, "571"}, {362, "186"}, {363, "54"}, {364, "215"},
    {371, "674"}, {372, "186"}, {373, "54"}, {374, "215"},
    {381, "622"}, {382, "186"}, {383, "54"}, {384, "215"},
    {390, "Zone_Feu_FS"}, {391, "691"}, {392, "468"}, {393, "32"}, {394, "32"},
    {400, "Zone_Bouton_FS"}, {401, "656"}, {402, "428"}, {403, "68"}, {404, "74"},
    {411, "38"}, {412, "166"}, {413, "20"}, {414, "20"},
    {421, "38"}, {422, "401"}, {423, "20"}, {424, "20"},
    {431, "10"}, {432, "118"}, {433, "68"}, {434, "56"},
    {441, "650"}, {442, "403"}, {443, "84"}, {444, "16"},
    {451, "17"},
    {501, "60"}, {502, "-60"}, {503, "110"}, {504, "28"},
    {511, "170"}, {512, "-60"}, {513, "110"}, {514, "28"},
    {521, "280"}, {522, "-60"}, {523, "110"}, {524, "28"},
    {531, "390"}, {532, "-60"}, {533, "110"}, {534, "28"},
    {541, "500"}, {542, "-60"}, {543, "110"}, {544, "28"},
    {551, "610"}, {552, "-60"}, {553, "110"}, {554, "28"},
    {600, "Zone_Envoi"}, {601, "714"}, {602, "-78"}, {603, "66"}, {604, "76"},
    {610, "Zone_Logo"}, {611, "-20"}, {612, "374"}, {613, "20"}, {614, "150"},
    {700, "Dialogue"}, {701, "255"}, {702, "240"}, {703, "210"},
    {710, "DialogueTexture"}, {711, "0"}, {712, "0"}, {713, "0"},
    {720, "DialogueFont"}, {721, "Lucida Grande"}, {724, "13"},
    {730, "DialogueFont"}, {731, "32"}, {732, "32"}, {733, "64"},
    {740, "DialoguebOK"}, {741, "0"}, {742, "0"},
    {0, nullptr},
};

struct EtatRessources {
  // Only the pointer is kept, so the caller's string has to outlive its use here. Null means the
  // table's own identifier applies.
  const char* identifiant_test = nullptr;
  int32_t dessin_pdf = 0;
};

// The state is built on the first call, so it is ready even for code that runs during static
// initialisation.
EtatRessources& etat() {
  static EtatRessources e;
  return e;
}

// 1 when the key's first character is "O" or "o".
bool cle_oui(const char* section, const char* cle, const char* defaut) {
  // Two bytes hold one character and the terminator: "Oui" is cut to "O" and counts as yes, while
  // an empty value leaves '\0' and counts as no.
  char valeur[2];
  GetPrivateProfileString(section, cle, defaut, valeur, sizeof valeur, Chemin_ProfilPrincipal());
  return valeur[0] == 'O' || valeur[0] == 'o';
}

}  // namespace

const char* Ressource_Chercher(int32_t identifiant) {
  // Tested before the table, and for this identifier alone; all others keep their built-in text.
  if (identifiant == RESSOURCE_IDENTIFIANT_LOGICIEL && etat().identifiant_test != nullptr)
    return etat().identifiant_test;
  // Identifier 0 ends the scan, so it can never be found as an entry.
  for (const Ressource* r = kTableRessources; r->identifiant != 0; ++r)
    if (r->identifiant == identifiant) return r->texte;
  return nullptr;
}

int Ressource_Existe(int32_t identifiant) { return Ressource_Chercher(identifiant) ? 1 : 0; }

int32_t Ressource_Lire(int32_t identifiant, char* tampon, std::size_t taille) {
  // The size is checked before the buffer is emptied, since even that writes one byte.
  if (tampon == nullptr || taille == 0) return 0;
  tampon[0] = '\0';
  const char* texte = Ressource_Chercher(identifiant);
  if (texte == nullptr) return 0;
  const std::size_t longueur = std::strlen(texte);
  // Equality is refused too, because the terminator needs its own byte: "Lucida Grande" has 13
  // characters and needs 14. A text is never cut short, and 0 is returned instead.
  if (longueur >= taille) return 0;
  std::memcpy(tampon, texte, longueur + 1);
  return static_cast<int32_t>(longueur);
}

int ModeTest() {
  const char* identifiant = Ressource_Chercher(RESSOURCE_IDENTIFIANT_LOGICIEL);
  return identifiant != nullptr && std::strncmp(identifiant, "TEST", 4) == 0 ? 1 : 0;
}

int ModeDebugTest() { return cle_oui("Terminal", "Debug", "N") && ModeTest() ? 1 : 0; }

int TypeFichiersDRE() {
  char type[32];
  GetPrivateProfileString("Fichiers", "Type_carte", "FSE/B2", type, sizeof type,
                          Chemin_ProfilPrincipal());
  MajusculesAscii(type);
  // The length is tested first so that index 3 is a real character. "B2/DRE" has 'D' there and
  // gives 1; the default "FSE/B2" has '/' and gives 0.
  return std::strlen(type) >= 4 && type[3] == 'D' ? 1 : 0;
}

int DateDuJourApresJuillet2016() {
  if (ModeDebugTest()) return 1;
  // Eight characters of JJ/MM/AA and the terminator.
  char date[9];
  GetPrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "", date, sizeof date,
                          Chemin_ProfilPrincipal());
  // Zero-filled, so if the conversion writes nothing the string stays empty, compares below the
  // limit and gives 0.
  char aaaammjj[9] = {};
  if (date[0] != '\0') {
    DateJJMMAAVersAAAAMMJJ(date, aaaammjj);
  } else {
    DateDuJour(aaaammjj);
  }
  aaaammjj[8] = '\0';
  // Fixed-width digits with the year first sort as text in date order. Day 00 lies between the two
  // months: 20160630 is below the limit and 20160701 above it.
  return std::strcmp(aaaammjj, "20160700") > 0 ? 1 : 0;
}

int32_t Dessin_ModePdf(int32_t valeur) {
  etat().dessin_pdf = valeur;
  return valeur;
}

int32_t Dessin_LireModePdf() { return etat().dessin_pdf; }

void Horodatage_Enregistrement(char* sortie) {
  if (sortie == nullptr) return;
  const std::time_t maintenant = static_cast<std::time_t>(thelvane::runtime::horloge_lire().secondes);
  std::tm local{};
  localtime_r(&maintenant, &local);
  // tm_year counts from 1900, so 2024 is 124 and gives 24, then 2024; 1999 gives 99, then 1999.
  // The resulting years run from 1997 to 2096.
  const int aa = local.tm_year % 100;
  const int annee = (aa >= 97 ? 1900 : 2000) + aa;
  char texte[64];
  std::snprintf(texte, sizeof texte, "%04d%02d%02d%02d%02d%02d", annee, local.tm_mday,
                local.tm_mon + 1, local.tm_hour, local.tm_min, local.tm_sec);
  // Four digits for the year and five pairs make 14 characters; the terminator goes in the
  // fifteenth byte.
  std::memcpy(sortie, texte, 14);
  sortie[14] = '\0';
}

void Ressource_DefinirIdentifiantPourTests(const char* identifiant) {
  etat().identifiant_test = identifiant;
}
