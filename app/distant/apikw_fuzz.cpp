// libFuzzer harness of the remote card-system protocols' readers: the input is read as an
// answer record (its result and zone output, as the requesting sides decode them) and as a
// request record served by the relay's handler of its function number (the serving side's, the
// profile reads and writes among them, whose writes the rule installed here refuses, and the
// relayed terminal and card requests), the answers going to a sink. The card services of the teleservices (20 to 23) are read as both sides read
// them: an answer for its serial number, state or assertion, a request for its attribute table.
// Every read stays within the input; nothing may crash, leak or throw out of the calls.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chargement_frameworks.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "echange_apikw.h"
#include "protocole_apikw.h"
#include "relais_demandes.h"
#include "service_lecteur.h"
#include "sockets_tcp.h"

namespace apikw_fuzz {

namespace {
uint16_t puits(const void*, int64_t) { return 0; }
void sans_nom(char* nom, uint32_t taille) {
  if (taille != 0) nom[0] = '\0';
}
}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    ServicesLecteurServi s;
    s.lire_ressource_ps = sans_nom;
    s.lire_ressource_lecteur = sans_nom;
    s.detecter_lecteur_orbile = [] {};
    // A profile write is read, resolved and answered, and never made.
    s.ecriture_admise = [](const std::string&, const std::string&, const std::string&,
                           const std::string&) { return false; };
    Servir_DefinirServices(s);
    // The signature request goes past the peer check, to the card side's services.
    Relais_DefinirPairAuthentifie(true);
    // The profile writes of the card-system calls stay in the process's folder.
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    return true;
  }();
  (void)pret;
  Fen_Vider(Fen_Trace());
  // As an answer.
  const std::string reponse = "OK/" + std::string(reinterpret_cast<const char*>(octets), taille);
  RecordApiKW r;
  if (ApiKW_LireReponse(reponse, r)) {
    ApiKW_Resultat(r);
    uint8_t* zone = nullptr;
    uint64_t n = 0;
    if (ApiKW_SortieZone(r, &zone, &n) && zone != nullptr) Appel_KOB_LibererZoneMem(zone);
    char date[13];
    ApiKW_SortieDate(r, date);
    for (const bool assertion : {false, true}) {
      const CarteDistante c = ApiKW_LireCarteDistante(r, assertion);
      if (c.serie.size() > 31) std::abort();
      if (c.assertion && !c.assertion->empty()) {
        volatile char b = c.assertion->back();
        (void)b;
      }
    }
    for (int g = 1; g <= 2; ++g)
      for (int c = 1; c <= 6; ++c) {
        if (const auto champ = r.champ(static_cast<uint16_t>(g), c); champ && champ->longueur != 0) {
          volatile uint8_t b = champ->octets[champ->longueur - 1];
          (void)b;
        }
      }
  }
  // As a request.
  const int32_t fonction = Requete_NumeroFonction(octets, taille);
  if (fonction == kApiKWAssertionCPS || fonction == kApiKWAssertionOrbile) {
    RecordApiKW requete;
    if (requete.lire(octets, taille)) {
      std::vector<std::string> attributs;
      const bool cps = fonction == kApiKWAssertionCPS;
      if (ApiKW_LireAttributs(requete, cps ? 2 : 1, cps ? 3 : 2, attributs))
        for (const std::string& a : attributs)
          if (a.size() > 2 * kApiKWTailleNomAttribut) std::abort();
    }
    return;
  }
  ServiceApiKW servir = Servir_Fonction(fonction);
  if (servir == nullptr) servir = Relais_Fonction(fonction);
  if (servir != nullptr) {
    const auto avant = TcpClient_TableFlux;
    TcpClient_TableFlux.envoyer = puits;
    servir(octets, taille);
    TcpClient_TableFlux = avant;
  }
}

}  // namespace apikw_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  apikw_fuzz::exercer(data, size);
  return 0;
}
#endif
