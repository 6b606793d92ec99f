#include "services_commande.h"

#include <cstdio>

#include "commande.h"
#include "services_pont.h"

namespace {

void journal_date_repli(int64_t, const char*, const char*, const char*) {}
void journal_texte_repli(int64_t, const char*, int64_t) {}
void sortie_repli(const char* ligne) {
  std::fputs(ligne, stdout);
  std::fputc('\n', stdout);
}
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
void rien() {}

constexpr ServicesCommande kReplis{journal_date_repli, journal_texte_repli, sortie_repli,
                                   inactif,            envoi_tcp_repli,     inactif,
                                   web_repli,          modele_repli,        rien};

ServicesCommande& en_place() {
  static ServicesCommande s = kReplis;
  return s;
}

template <typename F>
F choisir(F installe, F repli) {
  return installe != nullptr ? installe : repli;
}

uint64_t lire_mode() { return Mode_KOB; }
void ecrire_mode(uint64_t mode) { Mode_KOB = mode; }
uint32_t lire_interaction() { return Interact_en_cours; }
int64_t lire_fenetre_retour() { return hwndReturn; }

}  // namespace

ServicesCommande Commande_DefinirServices(const ServicesCommande& n) {
  const ServicesCommande avant = en_place();
  ServicesCommande& s = en_place();
  s.journal_ecrire_date = choisir(n.journal_ecrire_date, kReplis.journal_ecrire_date);
  s.journal_ecrire_texte = choisir(n.journal_ecrire_texte, kReplis.journal_ecrire_texte);
  s.ecrire_sortie = choisir(n.ecrire_sortie, kReplis.ecrire_sortie);
  s.serveur_tcp_actif = choisir(n.serveur_tcp_actif, kReplis.serveur_tcp_actif);
  s.envoyer_reponse_tcp = choisir(n.envoyer_reponse_tcp, kReplis.envoyer_reponse_tcp);
  s.client_web_en_attente = choisir(n.client_web_en_attente, kReplis.client_web_en_attente);
  s.repondre_web = choisir(n.repondre_web, kReplis.repondre_web);
  s.developper_modele = choisir(n.developper_modele, kReplis.developper_modele);
  s.terminer_facture = choisir(n.terminer_facture, kReplis.terminer_facture);
  return avant;
}

const ServicesCommande& Commande_Services() { return en_place(); }

void Commande_InstallerServicesPont() {
  // Installing replaces every member: take the services in place first and keep them.
  ServicesPont s = Pont_DefinirServices(ServicesPont{});
  s.mode_kob = lire_mode;
  s.definir_mode_kob = ecrire_mode;
  s.interaction_en_cours = lire_interaction;
  s.fenetre_retour = lire_fenetre_retour;
  Pont_DefinirServices(s);
}
