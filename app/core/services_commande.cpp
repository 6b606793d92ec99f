#include "services_commande.h"

#include <cstdio>
#include <string>

#include "commande.h"
#include "services_installables.h"
#include "services_pont.h"

namespace {

// The journal and the invoice builder are other subsystems: until their owner installs them,
// each call is named in the analysis trace rather than passing for done.
void journal_date_repli(int64_t, const char*, const char*, const char*) {
  Service_NonDisponible("Commande.journal_ecrire_date");
}
void journal_texte_repli(int64_t, const char*, int64_t) {
  Service_NonDisponible("Commande.journal_ecrire_texte");
}
// Until the view controller installs its output, the same standard output: it has no other.
void sortie_repli(const char* lignes) { Commande_EcrireSortieStandard(lignes); }
int32_t inactif() { return 0; }
void envoi_tcp_repli(const char*, std::size_t) {}
void web_repli(int64_t, const char*, const char*) {}
int64_t modele_repli(const char* chemin, const char*, char* sortie, std::size_t taille) {
  FILE* f = std::fopen(chemin, "rb");
  if (f == nullptr) return -1;
  std::fseek(f, 0, SEEK_END);
  const long total = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  const std::size_t lu = std::fread(sortie, 1, taille, f);
  std::fclose(f);
  return total < 0 ? static_cast<int64_t>(lu) : static_cast<int64_t>(total);
}
void facture_absente() { Service_NonDisponible("Commande.terminer_facture"); }

constexpr ServicesCommande kReplis{journal_date_repli, journal_texte_repli, sortie_repli,
                                   inactif,            envoi_tcp_repli,     inactif,
                                   web_repli,          modele_repli,        facture_absente};

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "Commande",
      kReplis,
      Service{"journal_ecrire_date", &ServicesCommande::journal_ecrire_date},
      Service{"journal_ecrire_texte", &ServicesCommande::journal_ecrire_texte},
      Service{"ecrire_sortie", &ServicesCommande::ecrire_sortie},
      Service{"serveur_tcp_actif", &ServicesCommande::serveur_tcp_actif},
      Service{"envoyer_reponse_tcp", &ServicesCommande::envoyer_reponse_tcp},
      Service{"client_web_en_attente", &ServicesCommande::client_web_en_attente},
      Service{"repondre_web", &ServicesCommande::repondre_web},
      Service{"developper_modele", &ServicesCommande::developper_modele},
      Service{"terminer_facture", &ServicesCommande::terminer_facture}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

uint64_t lire_mode() { return Mode_KOB; }
void ecrire_mode(uint64_t mode) { Mode_KOB = mode; }
uint32_t lire_interaction() { return Interact_en_cours; }
int64_t lire_fenetre_retour() { return hwndReturn; }

}  // namespace

ServicesCommande Commande_DefinirServices(const ServicesCommande& n) {
  return famille().installer(n);
}

const ServicesCommande& Commande_Services() { return famille().en_place(); }

void Commande_EcrireSortieStandard(const char* lignes) {
  // One output call for the whole text, its end included: the line-buffered output then
  // writes it at once instead of a system call a line.
  std::string texte(lignes);
  texte.push_back('\n');
  std::fwrite(texte.data(), 1, texte.size(), stdout);
}

void Commande_InstallerServicesPont() {
  // Installing replaces every member: take the services in place first and keep them.
  ServicesPont s = Pont_DefinirServices(ServicesPont{});
  s.mode_kob = lire_mode;
  s.definir_mode_kob = ecrire_mode;
  s.interaction_en_cours = lire_interaction;
  s.fenetre_retour = lire_fenetre_retour;
  Pont_DefinirServices(s);
}
