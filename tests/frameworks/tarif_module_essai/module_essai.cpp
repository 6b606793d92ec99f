// A TEST DOUBLE of a tariff module not yet built (provident institutions ZUV8_, professional
// families STSR_), never shipped. Built once per prefix
// (PREFIXE), it exports the eight entry points the tariff front binds and answers with what the
// test scripted through the module_Essai* controls: a status per operation, an answer zone, a
// version text. It records the last request it received and counts the blocks it holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define COLLER2(a, b) a##_##b
#define COLLER(a, b) COLLER2(a, b)
#define NOM(n) COLLER(PREFIXE, n)
#define TEXTE2(a) #a
#define TEXTE(a) TEXTE2(a)
#define EXPORTE extern "C" __attribute__((visibility("default")))

namespace {

enum Operation { INIT, TERM, TARIFICATION, ASSISTANCE, VERSION, NB_OPERATIONS };

struct Etat {
  uint16_t statuts[NB_OPERATIONS] = {};
  std::string reponse;          // the answer zone of a request (empty: no zone)
  std::string version = "0100";
  std::string entree;           // the last request's input zone
  char motif = 0;
  uint16_t portee = 0;
  int appels[NB_OPERATIONS] = {};
  int64_t blocs = 0;
  bool initialise = false;
};

Etat& etat() {
  static Etat e;
  return e;
}

void* allouer(std::size_t n) {
  void* p = std::malloc(n);
  if (p != nullptr) ++etat().blocs;
  return p;
}

std::string longueur(std::size_t n) { return std::string(1, char(n)); }  // short fields only

uint16_t requete(Operation op, char motif, uint16_t portee, void* entree, int taille, void** sortie,
                 int* taille_sortie) {
  Etat& e = etat();
  ++e.appels[op];
  e.motif = motif;
  e.portee = portee;
  e.entree.assign(static_cast<const char*>(entree), entree != nullptr && taille > 0 ? taille : 0);
  if (sortie == nullptr || taille_sortie == nullptr) return 0xF800;
  *sortie = nullptr;
  *taille_sortie = 0;
  if (e.statuts[op] != 0) return e.statuts[op];
  if (!e.reponse.empty()) {
    void* p = allouer(e.reponse.size());
    if (p == nullptr) return 0xF801;
    std::memcpy(p, e.reponse.data(), e.reponse.size());
    *sortie = p;
    *taille_sortie = int(e.reponse.size());
  }
  return 0;
}

}  // namespace

EXPORTE uint16_t NOM(InitLIB)(const char*) {
  Etat& e = etat();
  ++e.appels[INIT];
  const uint16_t s = e.statuts[INIT];
  if (s == 0 || s == 0xD670 || s == 0xF6F1 || s == 0xF6F2) e.initialise = true;
  return s;
}

EXPORTE uint16_t NOM(TermLIB)(void) {
  Etat& e = etat();
  ++e.appels[TERM];
  e.initialise = false;
  return e.statuts[TERM];
}

EXPORTE uint16_t NOM(InitTrace)(const char*, const char*, uint16_t, uint8_t) { return 0; }

EXPORTE uint16_t NOM(Tarification)(char motif, void* entree, int taille, void** sortie,
                                   int* taille_sortie) {
  return requete(TARIFICATION, motif, 0, entree, taille, sortie, taille_sortie);
}

EXPORTE uint16_t NOM(Assistance)(char motif, uint16_t portee, void* entree, int taille,
                                 void** sortie, int* taille_sortie) {
  return requete(ASSISTANCE, motif, portee, entree, taille, sortie, taille_sortie);
}

// Group 3780: the prefix, the scripted version, then three fixed fields.
EXPORTE uint16_t NOM(LireVersion)(void** sortie, int* taille) {
  Etat& e = etat();
  ++e.appels[VERSION];
  if (sortie == nullptr || taille == nullptr) return 0xF800;
  *sortie = nullptr;
  *taille = 0;
  if (e.statuts[VERSION] != 0) return e.statuts[VERSION];
  std::string contenu;
  for (const std::string& c : {std::string(TEXTE(PREFIXE)), e.version, std::string("0101"),
                                std::string("ESSAI"), std::string("Module de test")})
    contenu += longueur(c.size()) + c;
  const std::string zone = std::string("\x0E\xC4", 2) + longueur(contenu.size()) + contenu;
  void* p = allouer(zone.size());
  if (p == nullptr) return 0xF801;
  std::memcpy(p, zone.data(), zone.size());
  *sortie = p;
  *taille = int(zone.size());
  return 0;
}

EXPORTE uint16_t NOM(AllouerZoneMem)(void** zone, int taille) {
  if (zone == nullptr || taille <= 0) return 0xF800;
  const bool nouveau = *zone == nullptr;
  void* p = std::realloc(*zone, std::size_t(taille));
  if (p == nullptr) return 0xF801;
  if (nouveau) ++etat().blocs;
  *zone = p;
  return 0;
}

EXPORTE void NOM(LibererZoneMem)(void* zone) {
  if (zone == nullptr) return;
  std::free(zone);
  --etat().blocs;
}

EXPORTE void NOM(set_dllPath)(const char*) {}

// Controls of the test. Operations: "InitLIB", "TermLIB", "Tarification", "Assistance",
// "LireVersion".
EXPORTE void NOM(EssaiStatut)(const char* operation, uint16_t statut) {
  static const char* const noms[NB_OPERATIONS] = {"InitLIB", "TermLIB", "Tarification",
                                                  "Assistance", "LireVersion"};
  for (int i = 0; i < NB_OPERATIONS; ++i)
    if (std::strcmp(noms[i], operation) == 0) etat().statuts[i] = statut;
}
EXPORTE void NOM(EssaiReponse)(const void* zone, int taille) {
  etat().reponse.assign(static_cast<const char*>(zone), zone != nullptr && taille > 0 ? taille : 0);
}
EXPORTE void NOM(EssaiVersion)(const char* version) { etat().version = version; }
// The last request: its input zone (valid until the next request), call reason and scope.
EXPORTE int NOM(EssaiEntree)(const void** zone, char* motif, uint16_t* portee) {
  *zone = etat().entree.data();
  *motif = etat().motif;
  *portee = etat().portee;
  return int(etat().entree.size());
}
// Calls of InitLIB, TermLIB, Tarification, Assistance, LireVersion into appels[5]; blocks held.
EXPORTE int64_t NOM(EssaiCompteurs)(int* appels, int* initialise) {
  std::memcpy(appels, etat().appels, sizeof etat().appels);
  *initialise = etat().initialise ? 1 : 0;
  return etat().blocs;
}
EXPORTE void NOM(EssaiRemettre)(void) {
  const int64_t blocs = etat().blocs;
  etat() = Etat{};
  etat().blocs = blocs;
}
