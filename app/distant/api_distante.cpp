/*
 * Carries card-system calls to a remote server as a request and reads the result and outputs back
 * from the answer. The operations that have a request build its fields and hand them to echanger,
 * directly or through zone_vers_zone. echanger checks the card-holder code, connects, sends,
 * waits, receives, closes and only then parses, and the status stays at failure until a
 * well-formed record has been read. The ciphering, hashing and signing calls end in sans_effet and
 * never reach the socket. The connection itself lives behind the TcpClient functions; the state
 * kept here is just the wait set for tests.
 */
#include "api_distante.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "appel_kob.h"
#include "appels_kob.h"
#include "chemins.h"
#include "cp1252.h"
#include "echange_apikw.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "services_pont.h"
#include "sockets_tcp.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSection = "KORUM-Orbile";
constexpr int32_t kBoutonsOuiNon = 0x20;
constexpr int32_t kIconeAttention = 0x02;
// Value of the box's answer that means "wait again"; attendre_reponse takes every other value as
// giving up.
constexpr int32_t kReponseOui = 2;
constexpr std::size_t kHoteMax = 79;

// Zero or a negative value means no override, so attente falls back to the normal wait.
int attente_tests = 0;

int attente() { return attente_tests > 0 ? attente_tests : kApiKWAttenteSecondes; }

struct Adresse {
  std::string hote;
  int port = 0;
};

// "host:port" as the setting holds it; none (not logged) for a missing ":", a host over 79
// characters or a port that is not a decimal number.
bool lire_adresse(Adresse& a) {
  // The first colon ends the host, so a second one lands in the port and fails the digit test.
  // With "localhost:50", n is 9 and the port text is "50".
  char texte[128];
  GetPrivateProfileString(kSection, "Adresse_serveur_APIKW", "localhost:50", texte, sizeof texte,
                          Chemin_ProfilPrincipal());
  const char* deux_points = std::strchr(texte, ':');
  if (deux_points == nullptr) return false;
  const std::size_t n = static_cast<std::size_t>(deux_points - texte);
  if (n > kHoteMax) return false;
  const char* port = deux_points + 1;
  const std::size_t chiffres = std::strlen(port);
  // Eleven digits at most keep the sum below far less than a long long can hold, so the loop
  // cannot overflow and the range test after it sees the true value. Leading zeros are accepted:
  // "00050" gives 50.
  if (chiffres == 0 || chiffres > 11) return false;
  long long valeur = 0;
  for (const char* c = port; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    // For "50" the value goes 0, then 5, then 5 * 10 + 0 = 50.
    valeur = valeur * 10 + (*c - '0');
  }
  if (valeur > 65535) return false;
  // The output is filled only once host and port have both passed, so a refusal leaves the
  // caller's structure as it was.
  a.hote.assign(texte, n);
  a.port = static_cast<int>(valeur);
  return true;
}

// Opens the client connection from the current settings, folding every failure into kApiKWEchec. A
// disabled setting or a bad address returns before anything is opened or traced; an attempted
// connection is traced whether it succeeds or not. The optional output receives the address even
// when the connection failed.
uint16_t connecter(Adresse* adresse) {
  if (Ini_LireOuiNon(kSection, "Serveur_APIKW", 0, Chemin_ProfilPrincipal()) != 1)
    return kApiKWEchec;
  Adresse a;
  if (!lire_adresse(a)) return kApiKWEchec;
  const uint16_t r = TcpClient_Connecter(a.hote.c_str(), a.port);
  Fen_AjouterChaine(Fen_Trace(), r == 0 ? "\nConnexion serveur OK sur "
                                        : "\nConnexion serveur KO sur ");
  Fen_AjouterChaine(Fen_Trace(), a.hote.c_str());
  Fen_AjouterChaine(Fen_Trace(), ":");
  Fen_AjouterEntier(Fen_Trace(), a.port);
  Fen_AjouterChaine(Fen_Trace(), "\n");
  if (adresse != nullptr) *adresse = a;
  return r == 0 ? 0 : kApiKWEchec;
}

// One wait for the first bytes, a second at a time so that the end of the application's run is
// seen at once.
bool premiers_octets() {
  // At least one wait is made. With the normal setting this is up to thirty waits of one second,
  // and the end of the run is tested after each one that brings nothing.
  for (int i = 0; i < std::max(1, attente()); ++i) {
    if (TcpClient_Attendre(1) == 1) return true;
    if (RetourDialogue_Ferme()) return false;
  }
  return false;
}

// Waits for the first bytes of the answer; on each time-out the user is asked whether to wait
// again. False when they give up, or once the run has ended: nobody is there to answer, and the
// box would answer its own question for ever.
bool attendre_reponse() {
  while (!premiers_octets()) {
    // premiers_octets returns false both for a time-out and for the end of the run, so the two are
    // told apart here, before any box is shown.
    if (RetourDialogue_Ferme()) return false;
    AppelKOB_Fin();
    const int32_t choix = Pont_BoiteMessage(
        Pont_FenetreRetour(), "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.c_str(),
        "Pas de réponse de la part du serveur KORUM-Orbile"_w1252.c_str(),
        kIconeAttention | kBoutonsOuiNon);
    // Yes goes back to waiting on the same connection; the request is not sent a second time.
    if (choix != kReponseOui) return false;
  }
  return true;
}

// Receives until the bytes end with the end marker; each further piece must come within the
// wait. False when the connection closes, a receive fails or the answer grows past its cap.
bool recevoir(std::string& reponse) {
  // The receive call takes the address of this pointer and of its capacity, so the block may be
  // replaced by another. It has to come from malloc and be released through the final value of the
  // pointer.
  void* bloc = std::malloc(1024);
  if (bloc == nullptr) return false;
  uint64_t capacite = 1024;
  uint64_t utilise = 0;
  bool ok = false;
  for (;;) {
    const uint64_t avant = utilise;
    if (TcpClient_Recevoir(&bloc, &capacite, &utilise) != 0) break;
    // The marker is looked for at the end of everything received so far, not in the last piece
    // alone, so a marker split over two receives is still found.
    if (ApiKW_Termine(static_cast<const uint8_t*>(bloc), utilise)) {
      ok = true;
      break;
    }
    // A receive that succeeds without adding bytes ends the loop as well; otherwise it could go
    // round with nothing new to test.
    if (utilise == avant || utilise > kApiKWTailleMaxReponse) break;
    // Between pieces the wait is a single one of full length, with no question to the user. Only 0
    // gives up here; after any other value the next receive decides.
    if (TcpClient_Attendre(attente()) == 0) break;
  }
  // The end marker is cut off, so the parser gets the record alone. The subtraction cannot go
  // below zero, because ok is set only when the block ends with that marker.
  if (ok) reponse.assign(static_cast<const char*>(bloc), utilise - kApiKWFin.size());
  std::free(bloc);
  return ok;
}

// One exchange; true with the answer's record read, false (status in *statut) otherwise.
bool echanger(int32_t fonction, const std::vector<ChampApiKW>& arguments, bool groupe2,
              const char* code_porteur, RecordApiKW& record, uint16_t* statut) {
  *statut = kApiKWEchec;
  try {
    // Must come before connecter, so that a refused code opens no connection. A null or empty
    // code, or one starting with 'D', skips the check: "D" may go to any host, while "1234"
    // depends on the host. If the API is disabled or the address unreadable, nothing is refused
    // here and connecter fails on the same settings.
    if (code_porteur != nullptr && code_porteur[0] != '\0' && code_porteur[0] != 'D') {
      Adresse a;
      if (Ini_LireOuiNon(kSection, "Serveur_APIKW", 0, Chemin_ProfilPrincipal()) == 1 &&
          lire_adresse(a) && !ApiKW_CodeTransmissible(code_porteur, ApiKW_HoteLocal(a.hote.c_str()))) {
        // The trace gives the host and leaves the code out.
        Trace_Analyse("API KW : code porteur non transmis hors du poste (%s)\n", a.hote.c_str());
        return false;
      }
    }
    if (connecter(nullptr) != 0) return false;
    bool ok = false;
    {
      std::string requete = ApiKW_Requete(fonction, arguments, groupe2);
      const uint16_t envoi = TcpClient_Envoyer(requete.data(), static_cast<int64_t>(requete.size()));
      // Has to stay after the send, which reads this same buffer. The request can contain a
      // card-holder code, and the user may be kept waiting for a long time after this point.
      std::memset(requete.data(), 0, requete.size());
      std::string reponse;
      // The order of the tests matters: after a failed send there is no wait and no question, and
      // after the user gives up nothing is received.
      ok = envoi == 0 && attendre_reponse() && recevoir(reponse);
      // Closes on success and on failure alike, before parsing, so a malformed record cannot leave
      // the connection open.
      TcpClient_Fermer();
      ok = ok && ApiKW_LireReponse(reponse, record);
    }
    if (!ok) return false;
    *statut = ApiKW_Resultat(record);
    return true;
  } catch (const std::exception&) {
    // An exception, such as a failed allocation, may come after the connection was opened and
    // before the normal close, so the socket is closed here too. The status still holds
    // kApiKWEchec from the start of the call.
    TcpClient_Fermer();
    return false;
  }
}

// Common path of the operations that send a second argument group and return a zone. The outputs
// are extracted whatever result the answer carries, so a caller can get a non-zero status together
// with a zone to release. If the extraction fails, the carried result is dropped and kApiKWEchec
// is returned.
uint16_t zone_vers_zone(int32_t fonction, std::vector<ChampApiKW> arguments,
                        const char* code_porteur, uint8_t** sortie, uint64_t* taille) {
  RecordApiKW r;
  uint16_t statut = kApiKWEchec;
  if (!echanger(fonction, arguments, true, code_porteur, r, &statut)) return statut;
  if (!ApiKW_SortieZone(r, sortie, taille)) return kApiKWEchec;
  return statut;
}

std::string taille_texte(uint64_t n) { return ApiKW_Decimal(n); }

// Traces the call and returns the distinct status; the callers pass only a name, so their output
// arguments are left as they were.
uint16_t sans_effet(const char* fonction) {
  Trace_Analyse("%s : sans effet sur l'API distante\n", fonction);
  return KOB_APPEL_DISTANT_SANS_EFFET;
}

}  // namespace

void ApiKW_DefinirAttentePourTests(int secondes) { attente_tests = secondes; }

// Leaves the connection open for the caller, who ends it with ApiKW_Fermer. The exchange
// operations do not need it, since echanger connects and closes by itself.
uint16_t ApiKW_Connecter() {
  try {
    return connecter(nullptr);
  } catch (const std::exception&) {
    return kApiKWEchec;
  }
}

uint16_t ApiKW_Fermer() { return TcpClient_Fermer(); }

uint16_t ApiKW_LireConfig(uint8_t** sortie, uint64_t* taille) {
  RecordApiKW r;
  uint16_t statut = kApiKWEchec;
  // This request has no second argument group, which is why it calls echanger directly:
  // zone_vers_zone always asks for one.
  if (!echanger(kApiKWLireConfig, {}, false, nullptr, r, &statut)) return statut;
  return ApiKW_SortieZone(r, sortie, taille) ? statut : kApiKWEchec;
}

uint16_t ApiKW_LireCartePS(const char*, const char*, const char* code_porteur, uint8_t** sortie,
                           uint64_t* taille) {
  // The field carries the result of ApiKW_CodeCourt, while the code as received goes on to the
  // check in echanger. The two resource names are not sent.
  const std::string code = ApiKW_CodeCourt(code_porteur);
  return zone_vers_zone(kApiKWLireCartePS, {ChampApiKW::texte(code)}, code_porteur, sortie,
                        taille);
}

uint16_t ApiKW_LireDroitsOrbile(const char*, const char*, const char* code_porteur,
                                const char* date_reference, uint8_t** sortie, uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  // A null date becomes an empty field, so the request still has two fields in the same order.
  const std::string date = date_reference != nullptr ? date_reference : "";
  return zone_vers_zone(kApiKWLireDroitsOrbile,
                        {ChampApiKW::texte(code), ChampApiKW::texte(date)}, code_porteur, sortie,
                        taille);
}

uint16_t ApiKW_FormaterFactures(char nature, char mode_securisation, char type_flux,
                                const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                uint64_t* taille) {
  // The length travels as decimal text in its own field, just before the bytes of the zone: 200 is
  // sent as "200".
  const std::string t = taille_texte(longueur);
  return zone_vers_zone(kApiKWFormaterFactures,
                        {ChampApiKW(&nature, 1), ChampApiKW(&mode_securisation, 1),
                         ChampApiKW(&type_flux, 1), ChampApiKW::texte(t),
                         ChampApiKW(zone, zone != nullptr ? longueur : 0)},
                        nullptr, sortie, taille);
}

uint16_t ApiKW_SecuriserFacture(const char*, const char*, const char* code_porteur,
                                char situation, const char* numero_facture, const uint8_t* zone,
                                uint64_t longueur, uint8_t** sortie, uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  // A null invoice number is sent as an empty field, which keeps the fields after it in their
  // places.
  const std::string numero = numero_facture != nullptr ? numero_facture : "";
  const std::string t = taille_texte(longueur);
  return zone_vers_zone(kApiKWSecuriserFacture,
                        {ChampApiKW::texte(code), ChampApiKW(&situation, 1),
                         ChampApiKW::texte(numero), ChampApiKW::texte(t),
                         ChampApiKW(zone, zone != nullptr ? longueur : 0)},
                        code_porteur, sortie, taille);
}

uint16_t ApiKW_FormaterLot(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                           uint16_t*, uint8_t** sortie, uint64_t* taille) {
  // The tests run from left to right, so zones[0] is read only when the count is positive and both
  // arrays exist. Without a usable first zone, the request carries the size "0" and an empty
  // field.
  const bool une = nombre_zones > 0 && zones != nullptr && longueurs != nullptr &&
                   zones[0] != nullptr;
  const uint64_t n = une ? longueurs[0] : 0;
  const std::string t = taille_texte(n);
  return zone_vers_zone(kApiKWFormaterLot,
                        {ChampApiKW::texte(t), ChampApiKW(une ? zones[0] : nullptr, n)}, nullptr,
                        sortie, taille);
}

uint16_t ApiKW_FormaterFichier(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille) {
  const std::string t = taille_texte(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWFormaterFichier,
                        {ChampApiKW::texte(t), ChampApiKW(zone, zone != nullptr ? longueur : 0)},
                        nullptr, sortie, taille);
}

uint16_t ApiKW_TraduireARL(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                           uint8_t** sortie, uint64_t* taille) {
  const bool une = nombre_zones > 0 && zones != nullptr && longueurs != nullptr &&
                   zones[0] != nullptr;
  // The size text and the data field both use this n, so they agree: a first zone of 60 bytes
  // gives "60" and 60 bytes, a missing one gives "0" and none.
  const uint64_t n = une ? longueurs[0] : 0;
  const std::string t = taille_texte(n);
  return zone_vers_zone(kApiKWTraduireARL,
                        {ChampApiKW::texte(t), ChampApiKW(une ? zones[0] : nullptr, n)}, nullptr,
                        sortie, taille);
}

uint16_t ApiKW_LireDateLecteur(const char*, char* date) {
  RecordApiKW r;
  uint16_t statut = kApiKWEchec;
  if (!echanger(kApiKWLireDateLecteur, {}, false, nullptr, r, &statut)) return statut;
  // Reached only after a complete exchange, so the caller's date survives a failure. A non-zero
  // result carried by the answer does not prevent this step.
  ApiKW_SortieDate(r, date);
  return statut;
}

uint16_t ApiKW_MajDateLecteur(const char*, char* date) {
  // Reads at most 12 characters, so a 12-character date such as "202401021230" needs no
  // terminator; a null pointer is sent as an empty field.
  const std::string d = date != nullptr ? std::string(date, strnlen(date, 12)) : "";
  RecordApiKW r;
  uint16_t statut = kApiKWEchec;
  // The boolean can be ignored: statut already holds kApiKWEchec on failure, and this call has no
  // output to extract.
  echanger(kApiKWMajDateLecteur, {ChampApiKW::texte(d)}, true, nullptr, r, &statut);
  return statut;
}

uint16_t ApiKW_ChiffrerFacture(const uint8_t*, uint64_t, uint8_t**, uint64_t*) {
  return sans_effet("KOB_ChiffrerFacture");
}
uint16_t ApiKW_SignerFactureOrbile(const char*, const uint8_t*, uint64_t, uint8_t**, uint64_t*) {
  return sans_effet("KOB_SignerFactureOrbile");
}
uint16_t ApiKW_CalculerHashFactureAssure(const char*, const uint8_t*, uint64_t, uint8_t**,
                                         uint64_t*) {
  return sans_effet("KOB_CalculerHashFactureAssure");
}
uint16_t ApiKW_AjouterSignatureAssureFacture(const uint8_t*, uint64_t, uint8_t**, uint64_t*) {
  return sans_effet("KOB_AjouterSignatureAssureFacture");
}
uint16_t ApiKW_SignerFactureCPS(const char*, const char*, const char*, char, const uint8_t*,
                                uint64_t, uint8_t**, uint64_t*) {
  return sans_effet("KOB_SignerFactureCPS");
}
uint16_t ApiKW_SignerLotCPS(const char*, const char*, const char*, char, int16_t, const uint8_t*,
                            uint64_t, uint16_t*, uint8_t**, uint64_t*) {
  return sans_effet("KOB_SignerLotCPS");
}
