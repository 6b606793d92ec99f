/*
 * Keeps a relay open between the local card reader and a distant service, and fetches pages over
 * HTTPS for hosts on an allowed list. Relais_LecteurDistant frames a session: it prepares the
 * link, raises the relay flag, starts the clock, runs relayer() and then undoes all of this.
 * relayer() connects, tests the link, announces the reader and serves requests, starting over when
 * the link is lost. Other subsystems are reached through an installable table of services whose
 * fallbacks report themselves as unavailable, so installation comes before use. While requests are
 * served, TcpClient_TableFlux is switched to the transport's functions and then restored.
 */
#include "relais_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "client_securise.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "nuage.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_demandes.h"
#include "relais_lecteur.h"
#include "scanner.h"
#include "services_installables.h"
#include "sockets_tcp.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

// The only connection code that connecter() retries; any other non-zero code ends the attempt at
// once.
constexpr uint16_t kRefusee = 4;

// 1 only while Relais_LecteurDistant runs its session; installing the services puts it back to 0.
int32_t relais_actif = 0;
int echelle_ms = 0;

// The waits of this relay go through here, so a test shortens them with a single value; 0 or less
// means a real second.
void pause_seconde() {
  std::this_thread::sleep_for(std::chrono::milliseconds(echelle_ms > 0 ? echelle_ms : 1000));
}

void tracer(int64_t fenetre, const char* texte) { Fen_AjouterChaine(fenetre, texte); }

// Used by the card fallbacks so that the distant side gets an answer instead of silence when no
// service is installed.
void refuser() {
  const std::string refus = ApiKW_Refus();
  TransportDistant_EnPlace().envoyer(refus.data(), static_cast<int64_t>(refus.size()));
}

// ---------------------------------------------------------------------------------------------
// Services of other subsystems.

int32_t ressource_repli(char* nom, std::size_t taille, const char*) {
  Service_NonDisponible("RelaisClient.LireRessourcePS");
  if (taille != 0) nom[0] = '\0';
  return 0;
}
// The negative state counts as an absent card in carte_presente(), so without an installed service
// a retry or the card rule can end the relay.
int32_t etat_repli(const char*, char*) {
  Service_NonDisponible("RelaisClient.Cps_LireEtatCarte");
  return -1;
}
void incident_repli(int64_t, const char*, const char*, const char*, int32_t) {
  Service_NonDisponible("RelaisClient.Incident_Rapporter");
}
int32_t hote2_repli(int64_t) {
  Service_NonDisponible("RelaisClient.QelcomClient_PreparerHote2");
  return 0;
}
void kw_etat_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("RelaisClient.RelaisKW_EtatCarteCPS");
  refuser();
}
void kw_assertion_cps_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("RelaisClient.RelaisKW_AssertionCPS");
  refuser();
}
void kw_presence_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("RelaisClient.RelaisKW_PresenceCarteOrbile");
  refuser();
}
void kw_assertion_orbile_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("RelaisClient.RelaisKW_AssertionOrbile");
  refuser();
}
// Leaves the page untouched, so the caller returns an empty one.
int32_t https_repli(int64_t, const char*, const char*, std::string*) {
  Service_NonDisponible("RelaisClient.Teleservice_GetHttps");
  return 0;
}

// The order must follow the fields of the structure. The four kw_ functions share one signature,
// so swapping two of them would still compile.
const ServicesRelaisClient kReplis{ressource_repli,      etat_repli,
                                   incident_repli,       hote2_repli,
                                   kw_etat_repli,        kw_assertion_cps_repli,
                                   kw_presence_repli,    kw_assertion_orbile_repli,
                                   https_repli};

using thelvane::runtime::Service;
using S = ServicesRelaisClient;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "RelaisClient",
      kReplis,
      Service{"LireRessourcePS", &S::LireRessourcePS},
      Service{"Cps_LireEtatCarte", &S::Cps_LireEtatCarte},
      Service{"Incident_Rapporter", &S::Incident_Rapporter},
      Service{"QelcomClient_PreparerHote2", &S::QelcomClient_PreparerHote2},
      Service{"RelaisKW_EtatCarteCPS", &S::RelaisKW_EtatCarteCPS},
      Service{"RelaisKW_AssertionCPS", &S::RelaisKW_AssertionCPS},
      Service{"RelaisKW_PresenceCarteOrbile", &S::RelaisKW_PresenceCarteOrbile},
      Service{"RelaisKW_AssertionOrbile", &S::RelaisKW_AssertionOrbile},
      Service{"Teleservice_GetHttps", &S::Teleservice_GetHttps}};
  return f;
}

// ---------------------------------------------------------------------------------------------
// Settings.

const char* profil() { return Chemin_ProfilPrincipal(); }

struct Reglages {
  std::string hote;
  int port = 8080;
  int64_t delai_ms = 10000;
  int periode = 3;
  bool detect = true;
  int64_t inactivite_ms = 0;  // 0: no limit
};

int lire_entier(const char* cle, int defaut) {
  return static_cast<int>(GetPrivateProfileInt(Ini_SectionParametres(), cle, defaut, profil()));
}

// Delays are stored in seconds and used in milliseconds; widening before the product avoids
// overflow, since 3000000 seconds would already exceed 32 bits. A period of 0 or less becomes 1.
// The inactivity limit is read only under "Config_distante"; otherwise it stays 0 and never ends
// the relay.
Reglages lire_reglages() {
  Reglages r;
  r.hote = Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "localhost", profil(), 80);
  r.port = lire_entier("QelcomClient_Port", 8080);
  r.delai_ms = int64_t{lire_entier("QelcomClient_Timeout", 10)} * 1000;
  r.periode = std::max(1, lire_entier("QelcomClient_Period", 3));
  r.detect = Ini_LireOuiNon(Ini_SectionParametres(), "QelcomClient_Detect", 1, profil()) != 0;
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Config_distante", 0, profil()) != 0)
    r.inactivite_ms = int64_t{lire_entier("Timeout", 3600)} * 1000;
  return r;
}

// After a profile write: the delay, period and card rule read again (the current values and
// "O" as defaults).
void relire_reglages(Reglages& r) {
  // The current delay goes back to seconds to serve as the default: 10000 gives 10, then 10000
  // again. Host and port are not read again, because relayer() checked the peer once, for the host
  // read at the start.
  r.delai_ms = int64_t{lire_entier("QelcomClient_Timeout", static_cast<int>(r.delai_ms / 1000))} *
               1000;
  r.periode = std::max(1, lire_entier("QelcomClient_Period", r.periode));
  r.detect = Ini_LireOuiNon(Ini_SectionParametres(), "QelcomClient_Detect", 1, profil()) != 0;
}

std::string annonce() {
  std::string id = Ini_LireCle(Ini_SectionParametres(), "Instance_identificateur", "", profil(), 32);
  if (id.empty()) id = Ini_LireCle("PS", "ADELI", "", profil(), 32);
  const std::string situation = Ini_LireCle("PS", "Situation", "", profil(), 4);
  std::string m = "READER://" + id;
  if (!situation.empty()) m += "[" + situation + "]";
  return m;
}

// Zero and negative states both count as no card.
bool carte_presente() { return Relais_EtatCarteCPS() > 0; }

void tracer_cible(int64_t fenetre, const std::string& hote, int port) {
  tracer(fenetre, hote.c_str());
  tracer(fenetre, ":");
  Fen_AjouterEntier(fenetre, port);
  tracer(fenetre, "\n");
}

// relayer() turns carte_retiree into result 1 and fin into 0, while echec leads to another round
// as long as the delay runs.
enum class Connexion { etablie, echec, carte_retiree, fin };

// Step 4: connect; a refused connection is tried again each second while the delay runs and
// the card is present. A link that is not established is not tested: the test would wait on no
// connection at all.
Connexion connecter(int64_t fenetre, const Reglages& r) {
  for (;;) {
    const uint16_t code = TransportDistant_EnPlace().connecter(r.hote.c_str(), r.port, 0);
    if (code == 0)
      tracer(fenetre, "\nConnexion qelcom OK sur ");
    else if (code == kRefusee)
      tracer(fenetre, "\nConnexion qelcom KO sur ");
    else
      tracer(fenetre, "\nErreur connexion sur ");
    tracer_cible(fenetre, r.hote, r.port);
    if (code == 0) return Connexion::etablie;
    if (code != kRefusee || Chrono_Restant(r.delai_ms) <= 0) return Connexion::echec;
    pause_seconde();
    // Tested after the pause, since an end request or a card removal may have come during it.
    if (Dist_FinDemandee()) return Connexion::fin;
    if (!carte_presente()) return Connexion::carte_retiree;
  }
}

// The handlers answer through TcpClient_TableFlux, and the serving loop waits and receives
// through it: it is the transport's own while the relay serves.
class TableSurTransport {
 public:
  // The whole table is saved, but only the four operations set here change; the others stay in
  // force while the relay serves.
  TableSurTransport() : avant_(TcpClient_TableFlux) {
    const TransportDistant& t = TransportDistant_EnPlace();
    TcpClient_TableFlux.envoyer = t.envoyer;
    TcpClient_TableFlux.attendre = t.attendre;
    TcpClient_TableFlux.recevoir = t.recevoir;
    TcpClient_TableFlux.fermer = t.fermer;
  }
  ~TableSurTransport() { TcpClient_TableFlux = avant_; }
  // A copy would put the saved table back a second time, possibly over a newer one.
  TableSurTransport(const TableSurTransport&) = delete;
  TableSurTransport& operator=(const TableSurTransport&) = delete;

 private:
  TcpClient_OperationsFlux avant_;
};

// Functions 20 to 23: the card services installed with this family.
void services_carte(int32_t fonction, const uint8_t* record, uint64_t longueur) {
  const ServicesRelaisClient& s = RelaisClient_Services();
  if (fonction == 20) s.RelaisKW_EtatCarteCPS(record, longueur);
  if (fonction == 21) s.RelaisKW_AssertionCPS(record, longueur);
  if (fonction == 22) s.RelaisKW_PresenceCarteOrbile(record, longueur);
  if (fonction == 23) s.RelaisKW_AssertionOrbile(record, longueur);
}

// Step 7.1 between two waits: the card rule, then the inactivity limit.
int32_t sans_requete(int64_t fenetre, const Reglages& r) {
  if (!carte_presente()) {
    tracer(fenetre, "\nInterruption sur état carte"_w1252.c_str());
    char texte[64];
    std::snprintf(texte, sizeof texte, "QelcomClient_Period = %d", r.periode);
    RelaisClient_Services().Incident_Rapporter(
        fenetre, texte, "Interruption sur état carte"_w1252.c_str(), "relais_client", __LINE__);
    if (r.detect) return 1;
  }
  if (r.inactivite_ms > 0 && Chrono_Restant(r.inactivite_ms) <= 0) {
    tracer(fenetre, "\nDélais d'inactivité du module dépassé"_w1252.c_str());
    return 0;
  }
  return kRelaisContinuer;
}

// Steps 4 to 7 once the relay flag is set: the relay's result. The link is tried again while
// the delay (`QelcomClient_Timeout`) runs, and no longer: the link test's question whether to
// wait again is asked only while it runs, so that a service that never answers, or is gone,
// ends the relay with 0 after the delay instead of holding the worker for ever.
int32_t relayer(int64_t fenetre) {
  Reglages r = lire_reglages();
  // The link counts as TLS only if the connect function in place is exactly QelcomLib_Reprendre,
  // so a transport that wraps it counts as unencrypted.
  const bool tls = TransportDistant_EnPlace().connecter == QelcomLib_Reprendre;
  // Checked before the first connection, so a refused peer receives neither the announcement nor
  // any card answer.
  if (!Relais_PairAuthentifieSelon(tls, r.hote.c_str())) {
    tracer(fenetre, "\nRelais refusé : service distant non authentifié"_w1252.c_str());
    return 0;
  }
  Relais_DefinirPairAuthentifie(true);
  // Captures r by reference, so a delay read again after a profile write applies from the next
  // test on.
  const auto delai_en_cours = [&r] {
    return Chrono_Restant(r.delai_ms) > 0 && !Dist_FinDemandee();
  };
  ServiceRelais autres_avant = Dist_DefinirServiceAutres(services_carte);
  // The destructor puts the former service back on each of the many returns below, and when an
  // exception passes through.
  struct Retour {
    ServiceRelais s;
    ~Retour() { Dist_DefinirServiceAutres(s); }
  } retour{autres_avant};
  for (;;) {
    if (Dist_FinDemandee()) return 0;
    const Connexion c = connecter(fenetre, r);
    if (c == Connexion::carte_retiree) return 1;
    if (c == Connexion::fin) return 0;
    if (c == Connexion::echec || QelcomClient_TesterJusquA(fenetre, delai_en_cours) == 0) {
      // Reached both after a failed connection and after a failed test. Once the delay is over or
      // an end is requested, the relay stops with 0.
      if (!delai_en_cours()) {
        tracer(fenetre, "\nEchec test distant : relais arrêté\n"_w1252.c_str());
        return 0;
      }
      tracer(fenetre, "\nEchec test distant : nouvel essai\n");
      // Closed before the new attempt, so that connecter() does not start over a half-open link.
      TransportDistant_EnPlace().fermer();
      pause_seconde();
      if (!carte_presente()) return 1;
      continue;
    }
    AfficherApplication(fenetre, 1);
    const std::string a = annonce();
    // Sent again after each reconnection, with the protocol's end mark, which the trace below
    // leaves out.
    const std::string envoi = a + std::string(kApiKWFin);
    TransportDistant_EnPlace().envoyer(envoi.data(), static_cast<int64_t>(envoi.size()));
    tracer(fenetre, "\nRequête:"_w1252.c_str());
    tracer(fenetre, a.substr(0, 33).c_str());
    tracer(fenetre, "...");
    RelaisClient_Services().QelcomClient_PreparerHote2(fenetre);

    ConduiteRelais conduite;
    // Read through the reference at each call, so a new period takes effect without leaving the
    // serving loop.
    conduite.periode = [&r] { return r.periode; };
    conduite.sans_requete = [fenetre, &r] { return sans_requete(fenetre, r); };
    conduite.apres_requete = [&r](int32_t fonction) {
      // A profile write may change the settings in use, so they are read again at once.
      if (fonction == kApiKWEcrireProfil) relire_reglages(r);
      // Profile reads do not restart the clock, so a peer that only reads the profile does not
      // hold off the inactivity limit. The connection delay is measured on this same clock.
      if (fonction != kApiKWLireProfil && r.inactivite_ms > 0) Chrono_Demarrer();
      pause_seconde();
    };
    int32_t fin = kRelaisLienPerdu;
    {
      // The inner block restores the table before the link is closed or tried again.
      const TableSurTransport table;
      fin = Dist_ServirLecteur(fenetre, conduite);
    }
    // Only a lost link leads to a new round; any other value is the result of the relay.
    if (fin != kRelaisLienPerdu) return fin;
    // The link was lost: connect again with the same host, port and delay.
    tracer(fenetre, "\nLien distant perdu : nouvelle connexion\n");
    TransportDistant_EnPlace().fermer();
  }
}

std::string minuscules(std::string_view s) {
  std::string m(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which accented bytes can have.
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return m;
}

}  // namespace

// The end mark is removed first if present. A request then needs 9 characters: "APIKW", three
// characters that are not examined, and at least one of record. Shorter input returns q as
// constructed, and another prefix returns it without record or function number.
RequeteRelais Relais_LireRequete(std::string_view recu) {
  RequeteRelais q;
  if (recu.size() >= kApiKWFin.size() && recu.substr(recu.size() - kApiKWFin.size()) == kApiKWFin)
    recu.remove_suffix(kApiKWFin.size());
  if (recu.size() < 9) return q;
  q.ignoree = false;
  q.apikw = recu.substr(0, 5) == "APIKW";
  if (!q.apikw) return q;
  q.record = recu.substr(8);
  q.fonction = Requete_NumeroFonction(reinterpret_cast<const uint8_t*>(q.record.data()),
                                      q.record.size());
  return q;
}

// Compares whole items, without regard to case. In "hote1; hote2" the items are "hote1", an empty
// one between ";" and the blank, which is skipped, and "hote2"; "hote" alone matches none. An
// empty list therefore allows no host.
bool Relais_HoteAutorise(std::string_view hote, std::string_view liste) {
  if (hote.empty()) return false;
  const std::string h = minuscules(hote);
  const std::string l = minuscules(liste);
  std::size_t i = 0;
  while (i < l.size()) {
    const std::size_t j = l.find_first_of(";, \t", i);
    const std::size_t fin = j == std::string::npos ? l.size() : j;
    if (fin > i && l.compare(i, fin - i, h) == 0) return true;
    i = fin + 1;
  }
  return false;
}

bool Relais_FonctionAvecCode(int32_t f) {
  return f == kApiKWLireCartePS || f == kApiKWLireDroitsOrbile || f == kApiKWSecuriserFacture ||
         f == kApiKWSignerFactureCPS || f == kApiKWSignerLotCPS ||
         f == kApiKWDechargerBeneficiaires || f == kApiKWDechargerFacturesPdT ||
         f == kApiKWDechargerFSETLA || f == kApiKWEffacerTLA;
}

// Overlaps the list above without being part of it: the two CPS signatures for an invoice and a
// batch are in both, kApiKWSignerCPS and kApiKWSignerFactureOrbile only here.
bool Relais_FonctionSignature(int32_t f) {
  return f == kApiKWSignerCPS || f == kApiKWSignerFactureOrbile || f == kApiKWSignerFactureCPS ||
         f == kApiKWSignerLotCPS;
}

int32_t Relais_Actif() { return relais_actif; }

int32_t Relais_EtatCarteCPS() {
  // Zeroed so that a service that writes no name leaves an empty string for the state query that
  // follows.
  char ressource[64] = {};
  RelaisClient_Services().LireRessourcePS(ressource, sizeof ressource, profil());
  return RelaisClient_Services().Cps_LireEtatCarte(ressource, nullptr);
}

int32_t Relais_LecteurDistant(int64_t fenetre) {
  try {
    // Done before the flag is raised, so these early returns have nothing to undo.
    if (QelcomClient_PreparerCloud(fenetre) == 0) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  relais_actif = 1;
  Dist_DebutRelais();
  // The clock must run before relayer(), whose retries depend on the time left.
  Chrono_Demarrer();
  int32_t resultat = 0;
  // An exception becomes result 0 here, so the cleanup below runs however the relay ended.
  try {
    resultat = relayer(fenetre);
  } catch (const std::exception&) {
    resultat = 0;
  }
  AfficherApplication(fenetre, 13);
  relais_actif = 0;
  // The authentication holds for this session only; left set, it would carry over to whatever
  // comes next.
  Relais_DefinirPairAuthentifie(false);
  TransportDistant_EnPlace().fermer();
  QelcomClient_FinRequete();
  return resultat;
}

std::string Relais_RequeteHttps(int64_t fenetre, const char* requete) {
  std::string page;
  try {
    std::vector<std::string> parties;
    const std::string_view t = requete != nullptr ? requete : "";
    std::size_t i = 0;
    for (;;) {
      const std::size_t j = t.find('/', i);
      parties.emplace_back(t.substr(i, j == std::string_view::npos ? t.npos : j - i));
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
    if (parties.size() < 4) return page;
    const std::string& hote = parties[2];
    const std::string& url = parties[3];
    const int64_t trace = Fen_Trace();
    tracer(trace, " - Host: ");
    tracer(trace, hote.c_str());
    tracer(trace, " - URL: ");
    tracer(trace, url.c_str());
    tracer(trace, "\n");
    const std::string liste =
        Ini_LireCle(Ini_SectionParametres(), "Proxy_HotesAutorises", "", profil());
    // Decided before any request goes out. The default list is empty, so nothing is relayed until
    // the profile names a host.
    if (!Relais_HoteAutorise(hote, liste)) {
      tracer(trace, "Hôte non autorisé pour le relais HTTPS\n"_w1252.c_str());
      return page;
    }
    AfficherChampPanneau(fenetre, 2, "Interrogation serveur distant en cours..."_w1252.c_str());
    RelaisClient_Services().Teleservice_GetHttps(-1, hote.c_str(), url.c_str(), &page);
    AfficherChampPanneau(fenetre, 2, "Interrogation serveur distant terminée"_w1252.c_str());
  } catch (const std::exception&) {
    // Drops what may have been received before the exception, so the caller gets no partial page.
    page.clear();
  }
  return page;
}

ServicesRelaisClient RelaisClient_DefinirServices(const ServicesRelaisClient& services) {
  return famille().installer(services);
}

const ServicesRelaisClient& RelaisClient_Services() { return famille().en_place(); }

ServicesRelaisClient RelaisClient_ServicesInstalles() { return famille().installes(); }

void RelaisClient_Installer(const LiensRelaisClient& liens) {
  // Starts with null entries. The two services not assigned below, QelcomClient_PreparerHote2 and
  // Teleservice_GetHttps, stay null in the table handed over.
  ServicesRelaisClient s{};
  s.LireRessourcePS = liens.LireRessourcePS;
  s.Cps_LireEtatCarte = liens.Cps_LireEtatCarte;
  s.Incident_Rapporter = liens.Incident_Rapporter;
  // The links carry no card services, so those already installed are copied; otherwise this call
  // would replace them with null entries.
  const ServicesRelaisClient carte = famille().installes();
  s.RelaisKW_EtatCarteCPS = carte.RelaisKW_EtatCarteCPS;
  s.RelaisKW_AssertionCPS = carte.RelaisKW_AssertionCPS;
  s.RelaisKW_PresenceCarteOrbile = carte.RelaisKW_PresenceCarteOrbile;
  s.RelaisKW_AssertionOrbile = carte.RelaisKW_AssertionOrbile;
  famille().installer(s);
  Scanner_DefinirServices(ServicesScanner{});
  Scanner_DefinirEtatCommande(EtatCommandeScanner{liens.Mode_KOB, liens.Interact_en_cours,
                                                  liens.szParam_KOB, liens.taille_param});
  relais_actif = 0;
}

// Sets the length of each pause, for example 1 for a millisecond instead of a second; 0 restores
// the real second.
void RelaisClient_DefinirEchellePourTests(int millisecondes) { echelle_ms = millisecondes; }
