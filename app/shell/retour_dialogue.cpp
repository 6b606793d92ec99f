#include "retour_dialogue.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "dialogue.h"
#include "dialogue_web.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace {

// The one showing at a time: its number, whether it still waits, and its answer once stored.
struct Retour {
  std::mutex verrou;
  uint64_t numero = 0;
  bool ouvert = false;
  std::optional<ReponseDialogue> reponse;
  bool ferme = false;
  std::atomic<int32_t> attente{0};
};

Retour& retour() {
  static Retour r;
  return r;
}

// The client sockets' waits (sockets_tcp.h), below the shell, look at this same end of the run.
[[maybe_unused]] const bool fin_pretee =
    (TcpClient_DefinirFinDemandee(RetourDialogue_Ferme), true);

}  // namespace

std::string ReponseDialogue_Texte(const ReponseDialogue& reponse) {
  switch (reponse.sorte) {
    case ReponseDialogue::Sorte::Echap:
      return "escape";
    case ReponseDialogue::Sorte::Entree:
      return "enter";
    case ReponseDialogue::Sorte::Url:
      return Dlg_UrlMasquee(reponse.url.c_str());
    case ReponseDialogue::Sorte::Bouton:
      break;
  }
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + std::string.
  std::string texte = "bouton=";
  texte += std::to_string(reponse.bouton);
  for (const auto& [controle, valeur] : reponse.valeurs) {
    texte += '&';
    texte += std::to_string(controle);
    texte += '=';
    texte += valeur;
  }
  return texte;
}

uint64_t RetourDialogue_Ouvrir() {
  Retour& r = retour();
  std::lock_guard<std::mutex> garde(r.verrou);
  ++r.numero;
  r.ouvert = true;
  r.reponse.reset();
  return r.numero;
}

bool RetourDialogue_Repondre(uint64_t numero, const ReponseDialogue& reponse) {
  Retour& r = retour();
  std::lock_guard<std::mutex> garde(r.verrou);
  if (!r.ouvert || r.numero != numero || r.reponse.has_value()) return false;
  // The worker only polls while it waits: the model is the main thread's for this moment.
  for (const auto& [controle, valeur] : reponse.valeurs)
    Dlg_AppliquerValeur(controle, valeur.c_str());
  r.reponse = reponse;
  return true;
}

uint64_t RetourDialogue_Courant() {
  Retour& r = retour();
  std::lock_guard<std::mutex> garde(r.verrou);
  return r.ouvert && !r.reponse.has_value() ? r.numero : 0;
}

ReponseDialogue Dlg_AttendreRetour(uint64_t numero) {
  Retour& r = retour();
  Trace_Analyse("Waiting..\n");
  r.attente = 1;
  ReponseDialogue reponse;
  for (;;) {
    {
      std::lock_guard<std::mutex> garde(r.verrou);
      if (r.numero == numero && r.reponse.has_value()) {
        reponse = std::move(*r.reponse);
        r.reponse.reset();
        r.ouvert = false;
        break;
      }
      if (r.numero != numero) break;  // another showing took the place: no answer for this one
      if (r.ferme) {
        r.ouvert = false;
        break;
      }
    }
    usleep(1000);
  }
  r.attente = 0;
  Trace_Analyse("URL retour : %s\n", ReponseDialogue_Texte(reponse).c_str());
  return reponse;
}

void RetourDialogue_Fermer(bool ferme) {
  Retour& r = retour();
  std::lock_guard<std::mutex> garde(r.verrou);
  r.ferme = ferme;
}

bool RetourDialogue_Ferme() {
  Retour& r = retour();
  std::lock_guard<std::mutex> garde(r.verrou);
  return r.ferme;
}

int32_t RetourDialogue_MessageScript(const char* message) {
  Retour& r = retour();
  std::lock_guard<std::mutex> garde(r.verrou);
  if (!r.ouvert || r.reponse.has_value() || r.attente.load() != 1) return 0;
  return Dlg_AppliquerMessageScript(message);
}

int32_t AttenteDialogue() { return retour().attente.load(); }
