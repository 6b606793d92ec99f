#include "assertions_cps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "boucle.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur_garde.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dates_nombres.h"
#include "echange_apikw.h"
#include "encodages.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "lecteur_pair.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_client.h"
#include "relais_demandes.h"
#include "reglages_brouilles.h"
#include "relais_lecteur.h"
#include "service_commun.h"
#include "services_installables.h"
#include "simulation.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSection = "KORUM-Orbile";
constexpr int32_t kCommandeEfface = 20;     // IDM_EFFACE
constexpr int32_t kCommandeLirePS = 942;    // the CPS card reading, past its first check
constexpr uint32_t kDelaiDefaut = 55;
constexpr uint32_t kDelaiMax = 60;
constexpr uint32_t kAnneeBase = 1997;
constexpr int32_t kPanneauPS = 10;
constexpr int32_t kChampPS = 11;
constexpr uint16_t kCarteAbsente = 0xA007;
constexpr uint16_t kPasOrbile = 0xA00A;

uint16_t sans_assertion(const uint8_t*, uint16_t, const std::string*, int32_t, std::string*) {
  Service_NonDisponible("Assertions.generer_assertion_cps");
  return kCpsArgument;
}
uint16_t sans_assertion_orbile(const char*, const char*, std::string*, char*) {
  Service_NonDisponible("Assertions.generer_assertion_orbile");
  return kCpsArgument;
}
uint16_t sans_assertion_appli(const char*, const char*, const char*, std::string*) {
  Service_NonDisponible("Assertions.construire_assertion_appli_carte");
  return kCpsArgument;
}
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "Assertions", ServicesAssertions{sans_assertion, sans_assertion_orbile, sans_assertion_appli},
      thelvane::runtime::Service{"generer_assertion_cps",
                                 &ServicesAssertions::generer_assertion_cps},
      thelvane::runtime::Service{"generer_assertion_orbile",
                                 &ServicesAssertions::generer_assertion_orbile},
      thelvane::runtime::Service{"construire_assertion_appli_carte",
                                 &ServicesAssertions::construire_assertion_appli_carte}};
  return f;
}
[[maybe_unused]] const bool inscrite = (famille(), true);

// The assertion slot chosen by the caller (0 to 3).
std::atomic<int32_t> g_numero{0};

// The card watch's state, the main thread's; the parameter it posts, taken by the worker.
struct Surveillance {
  int32_t dernier_etat = -1;
  std::atomic<bool> dedans{false};
  bool insertion = false;
  std::mutex verrou;
  std::string parametre;
};
Surveillance& surveillance() {
  static Surveillance s;
  return s;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

std::string lire(const char* section, const char* cle, std::size_t taille,
                 const char* fichier = nullptr) {
  std::string t(taille + 1, '\0');
  GetPrivateProfileString(section, cle, "", t.data(), static_cast<uint32_t>(t.size()),
                          fichier != nullptr ? fichier : profil());
  t.resize(std::strlen(t.c_str()));
  return t;
}

bool route_distante() { return Ini_LireOuiNon(kSection, "Accept_APIKW", 0, profil()) == 1; }

std::string ressource_ps() {
  char r[kTailleRessourceLecteur] = {};
  LireRessourcePS(r, sizeof r, profil());
  return r;
}

// The reader peer's CPS card state: the byte it answered, read signed (-1 unavailable); -1 when
// the exchange failed.
int32_t etat_distant(char* serie) {
  uint8_t etat = 0;
  if (ApiKW_EtatCarteCPS(serie, &etat) != 0) return -1;
  return static_cast<int8_t>(etat);
}

// The card's state and serial number, locally or from the peer, traced.
int32_t etat_et_serie(char* serie) {
  const std::string r = ressource_ps();
  const int32_t etat = route_distante() ? etat_distant(serie) : Cps_LireEtatCarte(r.c_str(), serie);
  char ligne[128];
  std::snprintf(ligne, sizeof ligne, "\nCrypto_EtatCarte = %d\nNum. de s\xe9rie : %s\n",
                static_cast<int>(etat), serie);
  Fen_AjouterChaine(Fen_Trace(), ligne);
  return etat;
}

// The file and keys of the slot: flag and slot 3 CPS4, flag and slot 2 CPS3, flag otherwise
// CPS2, no flag CPS.
std::string suffixe(int32_t attributs) {
  if (attributs == 0) return "";
  const int32_t n = g_numero.load();
  return n == 3 ? "4" : n == 2 ? "3" : "2";
}

std::string chemin_assertion(const std::string& s) {
  char chemin[1024];
  Chemin_FichierInterface(("AssertionCPS" + s + ".xml").c_str(), chemin, sizeof chemin);
  return chemin;
}

// The stored assertions no longer belong to the card in the reader: their files go.
void effacer_fichiers_assertion() {
  std::error_code e;
  for (const char* s : {"", "2", "3", "4"}) std::filesystem::remove(chemin_assertion(s), e);
}

void liberer_praticien() {
  Commande_LibererZone(ZonePS);
  AfficherChampPanneau(Fen_Principale(), kChampPS, "");
  AfficherEtatPanneau(Fen_Principale(), kPanneauPS, 2, 2);
  effacer_fichiers_assertion();
}

uint64_t nombre(const std::string& texte, std::size_t debut, std::size_t longueur) {
  int64_t v = 0;
  if (texte.size() < debut + longueur) return 0;
  std::string partie = texte.substr(debut, longueur);
  return ChaineZVersEntier(partie.data(), &v) == 0 && v > 0
             ? static_cast<uint64_t>(v)
             : 0;
}

uint64_t minutes(const std::string& aaaammjjhhmmss) {
  return DateMinutesDepuis(nombre(aaaammjjhhmmss, 0, 8), nombre(aaaammjjhhmmss, 8, 4), kAnneeBase);
}

// ---------------------------------------------------------------------------------------------
// The card-holding side of the remote card services: answered through the relay's send slot,
// an exception kept inside its handler (servir::).

using servir::envoyer;
using servir::proteger;

void tracer_assertion(const char* format, uint16_t code, std::size_t longueur) {
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, format, static_cast<unsigned>(code), static_cast<int>(longueur));
  Fen_AjouterChaine(Fen_Trace(), ligne);
}

// An assertion is a bearer credential made with this workstation's cards: only a peer the relay
// authenticated gets one.
bool pair_refuse(int32_t fonction, const char* format) {
  if (Relais_PairAuthentifie()) return false;
  Fen_AjouterChaine(Fen_Trace(), "Assertion refus\xe9" "e : pair du relais non authentifi\xe9\n");
  tracer_assertion(format, kRelaisSignatureRefusee, 0);
  envoyer(ApiKW_ReponseAssertion(fonction, kRelaisSignatureRefusee, "", ""));
  return true;
}

void repondre_distant(int32_t fonction, const uint8_t* record, uint64_t longueur) {
  switch (fonction) {
    case kApiKWEtatCarteCPS: return ApiKW_RepondreEtatCarteCPS(record, longueur);
    case kApiKWAssertionCPS: return ApiKW_RepondreAssertionCPS(record, longueur);
    case kApiKWPresenceCarteOrbile: return ApiKW_RepondrePresenceCarteOrbile(record, longueur);
    case kApiKWAssertionOrbile: return ApiKW_RepondreAssertionOrbile(record, longueur);
    default: envoyer(ApiKW_Refus());
  }
}

void installer_reponses_distantes() {
  Dist_DefinirServiceAutres(repondre_distant);
  ServicesRelaisClient s = RelaisClient_ServicesInstalles();
  s.RelaisKW_EtatCarteCPS = ApiKW_RepondreEtatCarteCPS;
  s.RelaisKW_AssertionCPS = ApiKW_RepondreAssertionCPS;
  s.RelaisKW_PresenceCarteOrbile = ApiKW_RepondrePresenceCarteOrbile;
  s.RelaisKW_AssertionOrbile = ApiKW_RepondreAssertionOrbile;
  RelaisClient_DefinirServices(s);
}

}  // namespace

void ApiKW_RepondreEtatCarteCPS(const uint8_t*, uint64_t) {
  proteger([] {
    char serie[32] = {};
    const int32_t etat = Cps_LireEtatCarte(ressource_ps().c_str(), serie);
    serie[sizeof serie - 1] = '\0';
    char ligne[128];
    std::snprintf(ligne, sizeof ligne, "Crypto_EtatCarte = %d\nNum. de s\xe9rie : %s\n",
                  static_cast<int>(etat), serie);
    Fen_AjouterChaine(Fen_Trace(), ligne);
    envoyer(ApiKW_ReponseEtatCarte(kApiKWEtatCarteCPS, 0, serie, static_cast<uint8_t>(etat)));
  });
}

void ApiKW_RepondreAssertionCPS(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    constexpr const char* kFormat = "AssertionSigneeCPS = %X\nLongueur assertion : %d\n";
    if (pair_refuse(kApiKWAssertionCPS, kFormat)) return;
    RecordApiKW r;
    std::vector<std::string> attributs;
    uint16_t code = kCpsArgument;
    std::string assertion;
    char serie[32] = {};
    if (!r.lire(record, longueur) || !ApiKW_LireAttributs(r, 2, 3, attributs)) {
      Fen_AjouterChaine(Fen_Trace(), "Table d'attributs plus courte que son nombre : demande refus\xe9" "e\n");
    } else if (SessionCps* s = Cps_SessionCourante(); s != nullptr && Cps_EtatSession(s) == 0) {
      uint16_t lg = 0;
      const uint8_t* certificat = nullptr;
      code = Cps_LireCertificat(s, kCpsCertificatSignature, &lg, &certificat);
      if (code == 0)
        code = famille().en_place().generer_assertion_cps(
            certificat, lg, attributs.data(), static_cast<int32_t>(attributs.size()), &assertion);
      Cps_LireEtatCarte(ressource_ps().c_str(), serie);
      serie[sizeof serie - 1] = '\0';
    }
    if (code != 0) assertion.clear();
    tracer_assertion(kFormat, code, assertion.size());
    envoyer(ApiKW_ReponseAssertion(kApiKWAssertionCPS, code, serie, assertion));
    std::memset(assertion.data(), 0, assertion.size());
  });
}

void ApiKW_RepondrePresenceCarteOrbile(const uint8_t*, uint64_t) {
  proteger([] {
    char r[kTailleRessourceLecteur] = {};
    LireRessourceLecteur(r, sizeof r, profil());
    char serie[32] = {};
    uint8_t etat = 0;
    const uint16_t code = PELV_ControlePresenceCarteOrbile(r, serie, &etat);
    serie[sizeof serie - 1] = '\0';
    char ligne[128];
    std::snprintf(ligne, sizeof ligne, "PELV_ControlePresenceCarteOrbile = %d\nNum. de s\xe9rie : %s\n",
                  static_cast<int>(etat), serie);
    Fen_AjouterChaine(Fen_Trace(), ligne);
    envoyer(ApiKW_ReponseEtatCarte(kApiKWPresenceCarteOrbile, code, serie, etat));
  });
}

void ApiKW_RepondreAssertionOrbile(const uint8_t*, uint64_t) {
  proteger([] {
    constexpr const char* kFormat = "AssertionOrbile = %X\nLongueur assertion : %d\n";
    if (pair_refuse(kApiKWAssertionOrbile, kFormat)) return;
    char r[kTailleRessourceLecteur] = {};
    LireRessourceLecteur(r, sizeof r, profil());
    std::string assertion;
    char serie[32] = {};
    // The requesting workstation's practitioner is not this one's: no issuer.
    const uint16_t code = famille().en_place().generer_assertion_orbile(r, "", &assertion, serie);
    serie[sizeof serie - 1] = '\0';
    if (code != 0) assertion.clear();
    tracer_assertion(kFormat, code, assertion.size());
    envoyer(ApiKW_ReponseAssertion(kApiKWAssertionOrbile, code, serie, assertion));
    std::memset(assertion.data(), 0, assertion.size());
  });
}

ServicesAssertions Assertions_DefinirServices(const ServicesAssertions& services) {
  const ServicesAssertions avant = famille().installer(services);
  installer_reponses_distantes();
  return avant;
}

int32_t Cps_LireNumeroSerie() {
  char serie[32] = {};
  const int32_t etat = etat_et_serie(serie);
  if (etat != 1) return 0;
  const std::string cle = "Numéro_série"_w1252.c_str();
  WritePrivateProfileString("PS", cle.c_str(), serie, profil());
  char praticien[1024];
  Chemin_FichierInterface("Praticien.par", praticien, sizeof praticien);
  const bool sans_accents = GetPrivateProfileInt(Ini_SectionParametres(), "VersionPraticien.par", 0, profil()) != 0;
  WritePrivateProfileString("PS", sans_accents ? "Numero_serie" : cle.c_str(), serie, praticien);
  return 1;
}

void Cps_DefinirNumeroAssertion(int32_t numero) { g_numero = numero; }

int32_t Cps_AssertionEmplacement(int32_t numero, int32_t attributs_valide, int32_t attributs_nouvelle) {
  Cps_DefinirNumeroAssertion(numero);
  const int32_t r =
      Cps_AssertionValide(attributs_valide) != 0 || GenererAssertionSignee(attributs_nouvelle) != 0 ? 1 : 0;
  Cps_DefinirNumeroAssertion(0);
  return r;
}

int32_t GenererAssertionSignee(int32_t attributs) {
  if (ZonePS.utilise == 0) return 0;
  // Attributes, each "name=value": the billing identifier, then by slot the AMO speciality or the
  // prescriber's speciality and sector.
  std::vector<std::string> liste;
  if (attributs != 0) {
    std::string id = lire("PS", "Numéro"_w1252.c_str(), 9);
    id += lire("PS", "Clé"_w1252.c_str(), 9).substr(0, 9 - std::min<std::size_t>(id.size(), 9));
    if (!id.empty()) liste.push_back("identifiantFacturation=" + id);
    if (g_numero == 0) liste.push_back("codeSpecialiteAMO=80");
    if (g_numero == 3) {
      const std::string specialite = lire("PS", "Spec_Ord", 4);
      if (!specialite.empty()) liste.push_back("codeSpecialite=" + specialite);
      const std::string secteur = lire("PS", "Struct_Sect_Act", 4);
      if (!secteur.empty()) liste.push_back("secteurActivite=" + secteur);
    }
  }
  std::string assertion;
  char serie[32] = {};
  uint16_t code = kCpsArgument;
  SessionCps* s = Cps_SessionCourante();
  const bool distante = route_distante();
  if (distante) {
    // The reader peer signs it with its card, with these attributes.
    std::optional<std::string> recue;
    code = Lecteur_GenererAssertionCPS("", liste, &recue, serie);
    if (recue) assertion = std::move(*recue);
  } else if (s != nullptr && Cps_EtatSession(s) == 0) {
    uint16_t lg = 0;
    const uint8_t* certificat = nullptr;
    code = Cps_LireCertificat(s, kCpsCertificatSignature, &lg, &certificat);
    if (code == 0)
      code = famille().en_place().generer_assertion_cps(certificat, lg, liste.data(),
                                                        static_cast<int32_t>(liste.size()), &assertion);
    Cps_LireEtatCarte(ressource_ps().c_str(), serie);
  }
  // The peer's building is traced under the card-signature library's name, the local one under
  // the card side's.
  char ligne[96];
  std::snprintf(ligne, sizeof ligne,
                distante ? "PELV_GenererAssertionSigneeCPS = %X\nLongueur assertion : %d\n"
                         : "AssertionSigneeCPS = %X\nLongueur assertion : %d\n",
                static_cast<unsigned>(code), static_cast<int>(assertion.size()));
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (code != 0 || assertion.empty()) {
    // The peer's card and code are the peer's: a failure there leaves this workstation's as
    // they were.
    if (distante) return 0;
    // The card or its code failed the signing: the next one asks for the code again.
    liberer_praticien();
    CodePorteur_Vider();
    return 0;
  }
  // A bearer credential: never traced, readable by the user alone.
  const std::string suf = suffixe(attributs);
  if (thelvane::plateforme::remplacer_fichier(chemin_assertion(suf), assertion, 0600) !=
      thelvane::plateforme::EchecRemplacement::aucun)
    return 0;
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMMSS(maintenant);
  WritePrivateProfileString(kSection, ("Assertion_CPS" + suf + "_num").c_str(), serie, profil());
  WritePrivateProfileString(kSection, ("Assertion_CPS" + suf + "_date").c_str(), maintenant, profil());
  return 1;
}

int32_t Cps_AssertionValide(int32_t attributs) {
  const uint32_t delai = GetPrivateProfileInt(kSection, "Assertion_CPS_Timeout", kDelaiDefaut, profil());
  const uint32_t borne = delai < kDelaiMax ? delai : kDelaiMax;
  char serie[32] = {};
  const int32_t etat = etat_et_serie(serie);
  SessionCps* s = Cps_SessionCourante();
  const bool session = route_distante() || (s != nullptr && Cps_EtatSession(s) == 0);
  if (etat > 0 && session) {
    const std::string numero = lire("PS", "Numéro_série"_w1252.c_str(), 31);
    if (numero.empty()) return 0;
    if (numero == serie) {
      const std::string suf = suffixe(attributs);
      const std::string num = lire(kSection, ("Assertion_CPS" + suf + "_num").c_str(), 31);
      if (num.empty() || num != serie) return 0;
      const std::string date = lire(kSection, ("Assertion_CPS" + suf + "_date").c_str(), 31);
      if (date.empty()) return 0;
      char maintenant[16] = {};
      MaintenantAAAAMMJJHHMMSS(maintenant);
      // Unsigned: an assertion dated in the future is never valid.
      return minutes(maintenant) - minutes(date) < borne ? 1 : 0;
    }
  }
  liberer_praticien();
  return 0;
}

void Cps_EffacerAssertions() {
  // The assertions belonged to the card read before: their files, bearer credentials, go with
  // their keys, and so does the holder code kept for that card.
  CodePorteur_Memoriser("");
  effacer_fichiers_assertion();
  for (const char* s : {"", "2", "3", "4"}) {
    const std::string base = std::string("Assertion_CPS") + s;
    WritePrivateProfileString(kSection, (base + "_date").c_str(), nullptr, profil());
    WritePrivateProfileString(kSection, (base + "_num").c_str(), nullptr, profil());
  }
}

namespace {

// The presence check on the patient-card reader, traced; the code and the serial number.
uint16_t presence_orbile(char* serie) {
  char r[kTailleRessourceLecteur] = {};
  LireRessourceLecteur(r, sizeof r, profil());
  uint8_t etat = 0;
  const uint16_t code = route_distante() ? ApiKW_PresenceCarteOrbile(serie, &etat)
                                         : PELV_ControlePresenceCarteOrbile(r, serie, &etat);
  char ligne[160];
  std::snprintf(ligne, sizeof ligne,
                "\nPELV_ControlePresenceCarteOrbile = %X\nNum. de s\xe9rie : %s\nEtat carte : %2.2X\n",
                static_cast<unsigned>(code), serie, static_cast<unsigned>(etat));
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (code == kPasOrbile) Fen_AjouterChaine(Fen_Trace(), "Carte ins\xe9r\xe9" "e n'est pas Orbile\n");
  if (code == kCarteAbsente) Fen_AjouterChaine(Fen_Trace(), "Carte Orbile absente\n");
  return code;
}

}  // namespace

int32_t ControlerPresenceCarteOrbile() {
  char serie[32] = {};
  return presence_orbile(serie) == 0 ? 1 : 0;
}

int32_t ControlerCarteOrbileMedicoAdm() {
  char serie[32] = {};
  if (presence_orbile(serie) != 0) return 0;
  const std::string attendu = lire("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(), 31);
  if (attendu.empty()) return 0;
  // A virtual card has no serial number of its own to compare.
  if (ModeTest_FichierCarteOrbile() == 1) return 1;
  // The last four characters of each are compared (a number shorter than that, whole): the
  // patient's data keep the card's number on twelve characters, left-padded with '0'.
  auto fin = [](const std::string& s) { return s.size() > 4 ? s.substr(s.size() - 4) : s; };
  return fin(attendu) == fin(serie) ? 1 : 0;
}

namespace {

// A patient assertion built (code 0, a text): into "AssertionOB.xml" with the card it was made
// for and when. Traced by status, size and digest only: it is a bearer credential. The peer's
// building is traced under the card-signature library's name (`par_le_pair`).
int32_t stocker_assertion_orbile(uint16_t code, const std::string& assertion, const char* serie,
                                 bool par_le_pair = false) {
  // The assertion is a bearer credential: the trace gets its length and its digest, which
  // tells two assertions apart without giving either.
  char ligne[192];
  std::snprintf(ligne, sizeof ligne,
                par_le_pair ? "PELV_GenererAssertionOrbile = %X\nLongueur assertion : %d\n"
                            : "AssertionOrbile = %X\nLongueur assertion : %d\n",
                static_cast<unsigned>(code), static_cast<int>(assertion.size()));
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (!assertion.empty()) {
    std::snprintf(ligne, sizeof ligne, "Empreinte assertion : %s\n",
                  SHA256_Hexa(assertion.data(), assertion.size()));
    Fen_AjouterChaine(Fen_Trace(), ligne);
  }
  if (code != 0 || assertion.empty()) return 0;
  char chemin[1024];
  Chemin_FichierInterface("AssertionOB.xml", chemin, sizeof chemin);
  if (thelvane::plateforme::remplacer_fichier(chemin, assertion, 0600) !=
      thelvane::plateforme::EchecRemplacement::aucun)
    return 0;
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMMSS(maintenant);
  WritePrivateProfileString(kSection, "Assertion_Orbile_num", serie, profil());
  WritePrivateProfileString(kSection, "Assertion_Orbile_date", maintenant, profil());
  return 1;
}

}  // namespace

int32_t GenererAssertionOrbile() { return GenererAssertionOrbileEmetteur(lire("PS", "ADELI", 31).c_str()); }

int32_t GenererAssertionOrbileEmetteur(const char* emetteur) {
  char r[kTailleRessourceLecteur] = {};
  LireRessourceLecteur(r, sizeof r, profil());
  std::string assertion;
  char serie[32] = {};
  uint16_t code = 0;
  const bool distante = route_distante();
  if (distante) {
    // The peer builds it for the card in its reader, without attributes.
    std::optional<std::string> recue;
    code = Lecteur_GenererAssertionOrbile({}, &recue, serie);
    if (recue) assertion = std::move(*recue);
  } else {
    code = famille().en_place().generer_assertion_orbile(r, emetteur != nullptr ? emetteur : "",
                                                         &assertion, serie);
  }
  serie[sizeof serie - 1] = '\0';
  return stocker_assertion_orbile(code, assertion, serie, distante);
}

int32_t EcrireAssertionOrbile() {
  const std::string serie = lire("M\xe9" "dico_administratif", "Num\xe9" "ro_s\xe9" "rie", 31);
  // The application's access token is a scrambled setting (the plain key read only while no
  // scrambled form exists); its plain copy is wiped once the assertion is built.
  char jeton[64] = {};
  Ini_LireBrouille("EOB", "Token", "", jeton, sizeof jeton, profil());
  std::string assertion;
  const uint16_t code = famille().en_place().construire_assertion_appli_carte(
      lire("PS", "ADELI", 31).c_str(), serie.c_str(), jeton, &assertion);
  explicit_bzero(jeton, sizeof jeton);
  return stocker_assertion_orbile(code, assertion, serie.c_str());
}

void SurveillerCartePS() {
  Surveillance& w = surveillance();
  if (CommandeEnAttente.load() != 0 || Handle_KOB() == nullptr) return;
  if (w.dedans.exchange(true)) return;
  if (route_distante()) {
    // The card is in the reader peer's reader: its serial number, as the peer's own profile
    // holds it, says whether it is still there. Only a peer that is connected can say that it
    // is gone: a peer not connected yet, or gone, does not close the application.
    if (Lecteur_Enregistre() != 0) {
      char serie[32] = {};
      Lecteur_GetPrivateProfileString("PS", "Numéro_série"_w1252.c_str(), "", serie, sizeof serie,
                                      "Thelvane.ini", "Base");
      serie[sizeof serie - 1] = '\0';
      if (serie[0] == '\0' && Lecteur_Enregistre() != 0 &&
          Ini_LireOuiNon(Ini_SectionParametres(), "After_remove_Close", 0, profil()) == 1)
        QuitterApplication(Fen_Principale());
    }
    w.dedans = false;
    return;
  }
  const int32_t etat = Cps_LireEtatCarte(ressource_ps().c_str(), nullptr);
  if (etat != w.dernier_etat) {
    Fen_AjouterChaine(Fen_Trace(), ("\nEtat CPS : " + std::to_string(etat)).c_str());
    std::fprintf(stderr, "Etat CPS : %d\n", static_cast<int>(etat));
  }
  if (etat < 0) {
    AfficherEtatPanneau(Fen_Principale(), kPanneauPS, 2, 2);
    w.insertion = false;
  } else if (etat == 0 && ZonePS.utilise != 0) {
    // The card is gone: its assertions with it.
    effacer_fichiers_assertion();
    DefinirCommandeEnAttente(kCommandeEfface);
    w.insertion = false;
  } else if (etat > 0 && ZonePS.utilise == 0) {
    {
      std::lock_guard<std::mutex> garde(w.verrou);
      w.parametre.assign(w.insertion ? 1 : 0, 'H');
    }
    DefinirCommandeEnAttente(kCommandeLirePS);
    if (ZonePS.utilise != 0) w.insertion = true;
  }
  w.dernier_etat = etat;
  w.dedans = false;
}

std::string SurveillerCartePS_PrendreParametre() {
  Surveillance& w = surveillance();
  std::lock_guard<std::mutex> garde(w.verrou);
  std::string p;
  p.swap(w.parametre);
  return p;
}

void SurveillanceCPS_ReinitialiserPourTests() {
  Surveillance& w = surveillance();
  w.dernier_etat = -1;
  w.insertion = false;
  w.dedans = false;
  SurveillerCartePS_PrendreParametre();
  g_numero = 0;
}
