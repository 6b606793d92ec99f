/*
 * Serves requests over an outgoing connection until a stop, a lost link or a caller's result. The
 * one-argument Dist_ServirLecteur connects, sends the announcement and enters the loop overload,
 * which a caller with its own connection can also drive through ConduiteRelais. Bytes gather in
 * lire_requete up to the end marker, Relais_LireRequete splits them, and servir picks the handler
 * by function number; replies go out through TcpClient_TableFlux, not through return values. The
 * stop flag is shared by the relays, so Dist_DebutRelais must run before the loop, which does not
 * clear it itself.
 */
#include "relais_lecteur.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "chemins.h"
#include "client_tls.h"
#include "conversions_carte.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_client.h"
#include "relais_demandes.h"
#include "retour_dialogue.h"
#include "service_lecteur.h"
#include "services_installables.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace {

// 268,435,456 bytes. The size is tested after a receive, so the block can pass this limit by one
// receive before the request is dropped.
constexpr uint64_t kTailleMaxRequete = 256ULL << 20;
// Atomic because the stop can come from another thread than the one serving.
std::atomic<bool> arret{false};

// Still sends a refusal, so that the peer gets an answer to its request instead of waiting.
void autres_absent(int32_t fonction, const uint8_t*, uint64_t) {
  char nom[64];
  std::snprintf(nom, sizeof nom, "Relais.fonction_%d", fonction);
  Service_NonDisponible(nom);
  const std::string refus = ApiKW_Refus();
  TcpClient_TableFlux.envoyer(refus.data(), static_cast<int64_t>(refus.size()));
}

// The static inside the function exists from its first use, whatever the start-up order of the
// other files; the reference lets Dist_DefinirServiceAutres assign through it.
ServiceRelais& autres() {
  static ServiceRelais s = autres_absent;
  return s;
}

struct Reglages {
  std::string hote;
  int port = 8080;
  int periode = 3;
};

Reglages lire_reglages() {
  const char* profil = Chemin_ProfilPrincipal();
  Reglages r;
  r.hote = Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "localhost", profil);
  r.port = static_cast<int>(GetPrivateProfileInt(Ini_SectionParametres(), "QelcomClient_Port",
                                                 8080, profil));
  r.periode = static_cast<int>(GetPrivateProfileInt(Ini_SectionParametres(),
                                                    "QelcomClient_Period", 3, profil));
  // A period of 0 still waits one second, because attendre raises it to 1.
  if (r.periode < 0) r.periode = 0;
  return r;
}

std::string annonce() {
  const char* profil = Chemin_ProfilPrincipal();
  std::string id = Ini_LireCle(Ini_SectionParametres(), "Instance_identificateur", "", profil);
  if (id.empty()) id = Ini_LireCle("PS", "ADELI", "", profil);
  const std::string situation = Ini_LireCle("PS", "Situation", "", profil);
  std::string m = "READER://" + id;
  if (!situation.empty()) m += "[" + situation + "]";
  m += kApiKWFin;
  return m;
}

// `rien` means no byte of a request came; `perdue` also covers a stop in the middle of a request;
// with `fin` the result to return is in the caller's variable.
enum class Lecture { requete, rien, perdue, fin };

// One wait of a period: whether bytes can be read. Waited one second at a time so that the end
// of the relay is seen at once.
bool attendre(int periode) {
  // A period of 3 makes up to three waits of one second. Bytes are tested before the stop, so a
  // request already there is still read.
  for (int i = 0; i < std::max(1, periode); ++i) {
    if (TcpClient_TableFlux.attendre(1) == 1) return true;
    if (Dist_FinDemandee()) return false;
  }
  return false;
}

// One request: waits a period for its first bytes, then receives until the end marker; the
// rest of a request is waited for period after period, with the caller's rules between two.
Lecture lire_requete(const ConduiteRelais& c, std::string& requete, int32_t* fin) {
  const int periode = c.periode ? c.periode() : 3;
  if (!attendre(periode)) return Lecture::rien;
  // recevoir gets the address of the pointer and of its capacity, so it can exchange the block for
  // a larger one; the free below takes the pointer as it then stands.
  void* bloc = std::malloc(1024);
  if (bloc == nullptr) return Lecture::perdue;
  uint64_t capacite = 1024;
  uint64_t utilise = 0;
  Lecture issue = Lecture::perdue;
  for (;;) {
    const uint64_t avant = utilise;
    if (TcpClient_TableFlux.recevoir(&bloc, &capacite, &utilise) != 0) break;
    if (ApiKW_Termine(static_cast<const uint8_t*>(bloc), utilise)) {
      issue = Lecture::requete;
      break;
    }
    // A readable link that adds no byte has nothing more to give. The marker was tested first, so
    // a request completed by this receive is accepted whatever its size.
    if (utilise == avant || utilise > kTailleMaxRequete) break;
    bool suite = false;
    // Left with `suite` true when more bytes came. After a stop, `issue` stays `perdue`, and the
    // serving loop turns that into 0 by asking Dist_FinDemandee again.
    while (!(suite = attendre(periode))) {
      if (Dist_FinDemandee()) break;
      if (c.sans_requete) {
        if (const int32_t r = c.sans_requete(); r != kRelaisContinuer) {
          *fin = r;
          issue = Lecture::fin;
          break;
        }
      }
    }
    if (!suite) break;
  }
  if (issue == Lecture::requete) requete.assign(static_cast<const char*>(bloc), utilise);
  std::free(bloc);
  return issue;
}

void tracer_requete(int64_t fenetre, const RequeteRelais& q) {
  const auto* record = reinterpret_cast<const uint8_t*>(q.record.data());
  Fen_AjouterChaine(fenetre, "\nAPI KW : ");
  if (Relais_FonctionAvecCode(q.fonction)) {
    // The zone holds the card-holder code: only its function and size are shown.
    char ligne[64];
    std::snprintf(ligne, sizeof ligne, "fonction %d (%llu octets)", q.fonction,
                  static_cast<unsigned long long>(q.record.size()));
    Fen_AjouterChaine(fenetre, ligne);
  } else {
    KOB_Trace_zone(fenetre, record, q.record.size());
  }
  if (Relais_FonctionSignature(q.fonction))
    Trace_Analyse("Relais lecteur : demande de signature, fonction %d\n", q.fonction);
}

void servir(const RequeteRelais& q) {
  const auto* record = reinterpret_cast<const uint8_t*>(q.record.data());
  const uint64_t longueur = q.record.size();
  // The first table that knows the number wins. Number 21 is in neither and goes to the installed
  // service; number 8 is in none and gets the refusal.
  if (const ServiceApiKW servir = Servir_Fonction(q.fonction)) {
    servir(record, longueur);
  } else if (const ServiceApiKW relayer = Relais_Fonction(q.fonction)) {
    relayer(record, longueur);
  } else if (q.fonction >= 20 && q.fonction <= 23) {
    autres()(q.fonction, record, longueur);
  } else {
    const std::string refus = ApiKW_Refus();
    TcpClient_TableFlux.envoyer(refus.data(), static_cast<int64_t>(refus.size()));
  }
}

}  // namespace

// Gives back the former service so that a caller can restore it; null puts the refusal back.
ServiceRelais Dist_DefinirServiceAutres(ServiceRelais service) {
  const ServiceRelais avant = autres();
  autres() = service != nullptr ? service : autres_absent;
  return avant;
}

void Dist_ArreterRelais() { arret = true; }

void Dist_DebutRelais() { arret = false; }

bool Dist_FinDemandee() { return arret.load() || RetourDialogue_Ferme(); }

int32_t Dist_ServirLecteur(int64_t fenetre, const ConduiteRelais& conduite) {
  for (;;) {
    if (Dist_FinDemandee()) return 0;
    std::string recu;
    int32_t fin = kRelaisContinuer;
    const Lecture l = lire_requete(conduite, recu, &fin);
    if (l == Lecture::fin) return fin;
    if (l == Lecture::perdue) return Dist_FinDemandee() ? 0 : kRelaisLienPerdu;
    if (l == Lecture::rien) {
      if (Dist_FinDemandee()) return 0;
      if (conduite.sans_requete) {
        if (const int32_t r = conduite.sans_requete(); r != kRelaisContinuer) return r;
      }
      continue;
    }
    const RequeteRelais q = Relais_LireRequete(recu);
    // An ignored message reaches neither the trace nor `apres_requete`.
    if (q.ignoree) continue;
    if (!q.apikw) return 1;
    tracer_requete(fenetre, q);
    servir(q);
    const int32_t fonction = q.fonction;
    std::memset(recu.data(), 0, recu.size());
    if (conduite.apres_requete) conduite.apres_requete(fonction);
  }
}

int32_t Dist_ServirLecteur(int64_t fenetre) {
  Dist_DebutRelais();
  try {
    // Must come before the connection: it settles which `connecter` the table holds, and the test
    // for TLS below compares that pointer.
    QelcomClient_ChoisirTransport(fenetre);
    Reglages r = lire_reglages();
    if (TcpClient_TableFlux.connecter(r.hote.c_str(), r.port) != 0) {
      TcpClient_TableFlux.fermer();
      return 1;
    }
    // The TLS transport only connects to a server whose chain and name it verified.
    Relais_DefinirPairAuthentifie(Relais_PairAuthentifieSelon(
        TcpClient_TableFlux.connecter == TlsClient_Connecter, r.hote.c_str()));
    const std::string a = annonce();
    TcpClient_TableFlux.envoyer(a.data(), static_cast<int64_t>(a.size()));
    ConduiteRelais conduite;
    conduite.periode = [&r] { return r.periode; };
    // A request may have rewritten the profile, so the settings are read again and the new period
    // holds from the next request. A new host or port does not move the open connection.
    conduite.apres_requete = [&r](int32_t fonction) {
      if (fonction == kApiKWEcrireProfil) r = lire_reglages();
    };
    // The loop's result is dropped: once connected, a lost link also ends with 0.
    Dist_ServirLecteur(fenetre, conduite);
    // Withdrawn before closing, so that the mark does not outlive the connection it describes.
    Relais_DefinirPairAuthentifie(false);
    TcpClient_TableFlux.fermer();
    TlsClient_Fermer();
    return 0;
  } catch (const std::exception&) {
    Relais_DefinirPairAuthentifie(false);
    TcpClient_TableFlux.fermer();
    return 1;
  }
}
