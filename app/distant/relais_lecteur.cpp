#include "relais_lecteur.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "chemins.h"
#include "client_tls.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_demandes.h"
#include "service_lecteur.h"
#include "services_installables.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace {

constexpr uint64_t kTailleMaxRequete = 256ULL << 20;
std::atomic<bool> arret{false};

void autres_absent(int32_t fonction, const uint8_t*, uint64_t) {
  char nom[64];
  std::snprintf(nom, sizeof nom, "Relais.fonction_%d", fonction);
  Service_NonDisponible(nom);
  const std::string refus = ApiKW_Refus();
  TcpClient_TableFlux.envoyer(refus.data(), static_cast<int64_t>(refus.size()));
}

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

enum class Lecture { requete, rien, fin };

// One request: waits for its first bytes, then receives until the end marker.
Lecture lire_requete(int periode, std::string& requete) {
  if (TcpClient_TableFlux.attendre(periode) == 0) return Lecture::rien;
  void* bloc = std::malloc(1024);
  if (bloc == nullptr) return Lecture::fin;
  uint64_t capacite = 1024;
  uint64_t utilise = 0;
  Lecture issue = Lecture::fin;
  for (;;) {
    const uint64_t avant = utilise;
    if (TcpClient_TableFlux.recevoir(&bloc, &capacite, &utilise) != 0) break;
    if (ApiKW_Termine(static_cast<const uint8_t*>(bloc), utilise)) {
      issue = Lecture::requete;
      break;
    }
    if (utilise == avant || utilise > kTailleMaxRequete) break;
    // The rest of the request: waited for as long as the relay runs.
    bool suite = false;
    while (!arret && !(suite = TcpClient_TableFlux.attendre(periode > 0 ? periode : 1) == 1)) {
    }
    if (!suite) break;
  }
  if (issue == Lecture::requete)
    requete.assign(static_cast<const char*>(bloc), utilise - kApiKWFin.size());
  std::free(bloc);
  return issue;
}

}  // namespace

ServiceRelais Dist_DefinirServiceAutres(ServiceRelais service) {
  const ServiceRelais avant = autres();
  autres() = service != nullptr ? service : autres_absent;
  return avant;
}

void Dist_ArreterRelais() { arret = true; }

int32_t Dist_ServirLecteur(int64_t fenetre) {
  arret = false;
  try {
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
    while (!arret) {
      std::string requete;
      const Lecture l = lire_requete(r.periode, requete);
      if (l == Lecture::rien) continue;
      if (l == Lecture::fin) break;
      if (requete.size() < 9) continue;
      if (requete.compare(0, 5, "APIKW") != 0) break;
      const auto* record = reinterpret_cast<const uint8_t*>(requete.data()) + 8;
      const uint64_t longueur = requete.size() - 8;
      const int32_t fonction = Requete_NumeroFonction(record, longueur);
      if (const ServiceApiKW servir = Servir_Fonction(fonction)) {
        servir(record, longueur);
      } else if (const ServiceApiKW relayer = Relais_Fonction(fonction)) {
        relayer(record, longueur);
      } else if (fonction >= 20 && fonction <= 23) {
        autres()(fonction, record, longueur);
      } else {
        const std::string refus = ApiKW_Refus();
        TcpClient_TableFlux.envoyer(refus.data(), static_cast<int64_t>(refus.size()));
      }
      std::memset(requete.data(), 0, requete.size());
      if (fonction == kApiKWEcrireProfil) r = lire_reglages();
    }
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
