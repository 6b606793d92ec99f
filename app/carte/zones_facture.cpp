/*
 * Keeps the patient card zone and the invoice zone consistent from the start of an invoice to its
 * end. PreparerFacture saves a copy of the card zone and empties the invoice zone; TerminerFacture
 * puts the copy back if the card is still the same, then releases both copy and invoice. In
 * between, act lines can be removed and groups 2030 appended directly in the invoice zone. The
 * zones are globals whose memory belongs to the billing framework's allocator, and only their
 * first `utilise` bytes count.
 */
#include "zones_facture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "mode_commande.h"
#include "profils.h"
#include "retour.h"
#include "traces.h"
#include "verrous.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kGroupeActe = 1600;
constexpr int32_t kGroupe2030 = 2030;

// The saved copy of the patient card zone, allocated by the billing framework's allocator.
ZoneGroupes& copie() {
  static ZoneGroupes z;
  return z;
}

// Field 8 of group 101: the card's identification.
bool identification(const ZoneGroupes& z, std::string* valeur) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (z.donnees == nullptr || KOB_Find_field(101, 1, 8, z.donnees, z.utilise, &d, &l) == 0) return false;
  valeur->assign(reinterpret_cast<const char*>(d), l);
  return true;
}

// The first reading comes back when the invoice was built on the same card.
void restaurer() {
  // Must run before the copy and the invoice zone are released, since it needs both. A card zone
  // without an identification counts as another card, and the zone in place is then left alone.
  ZoneGroupes& c = copie();
  if (ZoneFacture.utilise == 0 || c.donnees == nullptr) return;
  std::string a, b;
  if (!identification(c, &a) || !identification(ZoneCartePatient, &b) || a != b) return;
  if (ZoneCartePatient.donnees == nullptr || ZoneCartePatient.capacite < c.utilise) return;
  std::memcpy(ZoneCartePatient.donnees, c.donnees, c.utilise);
  ZoneCartePatient.utilise = c.utilise;
}

// Resetting the structure clears the pointer, so releasing the same zone twice does nothing the
// second time.
void liberer(ZoneGroupes& z) {
  if (z.donnees != nullptr) Appel_KOB_LibererZoneMem(z.donnees);
  z = ZoneGroupes{};
}

// The lock of the invoice directory: the working directory of key FSE, the folder the invoice
// and batch commands lock.
void lever_verrou_factures() {
  char fse[1024] = {};
  Chemin_RepertoireTravail("FSE", fse, sizeof fse);
  Verrou_Lever(fse, Chemin_ProfilPrincipal());
}

void effacer_panneaux(std::initializer_list<int32_t> champs) {
  for (int32_t c : champs) AfficherChampPanneau(Fen_Principale(), c, "");
}

}  // namespace

int32_t PreparerFacture() {
  // An invoice that was started but not ended is closed off first, so that the new copy is taken
  // from the restored zone.
  restaurer();
  liberer(copie());
  void* z = nullptr;
  // If the allocation fails the invoice still starts, only without a copy, and restaurer() later
  // does nothing.
  if (ZoneCartePatient.capacite != 0 &&
      Appel_KOB_AllouerZoneMem(&z, ZoneCartePatient.capacite) == 0 && z != nullptr) {
    ZoneGroupes& c = copie();
    c.donnees = static_cast<uint8_t*>(z);
    c.capacite = ZoneCartePatient.capacite;
    if (ZoneCartePatient.donnees != nullptr && ZoneCartePatient.utilise <= c.capacite) {
      std::memcpy(c.donnees, ZoneCartePatient.donnees, ZoneCartePatient.utilise);
      c.utilise = ZoneCartePatient.utilise;
    }
  }
  lever_verrou_factures();
  liberer(ZoneFacture);
  effacer_panneaux({71, 111});
  return 1;
}

int32_t TerminerFacture() {
  restaurer();
  liberer(copie());
  lever_verrou_factures();
  // Tested before liberer(), which sets utilise to 0.
  if (ZoneFacture.utilise != 0) Trace_Fermer();
  liberer(ZoneFacture);
  effacer_panneaux({71, 111});
  return 1;
}

int32_t LibererCopieZoneCarte() {
  liberer(copie());
  return 0;
}

int32_t SupprimerDernierActe() {
  if (ZoneFacture.donnees == nullptr) return 0;
  int32_t n = 0;
  // Occurrences are numbered from 1. With two act lines, 1 and 2 are found, 3 is not, and the loop
  // stops with n = 2, the number of the last line.
  for (;; ++n) {
    int64_t valeur = 0;
    if (KOB_Get_field_int(kGroupeActe, n + 1, 1, ZoneFacture.donnees, ZoneFacture.utilise, &valeur) == 0)
      break;
  }
  if (n == 0) return 0;
  // The act line and everything after it go.
  ZoneFacture.utilise = KOB_Find_struct(kGroupeActe, n, ZoneFacture.donnees, ZoneFacture.utilise);
  effacer_panneaux({179, 180, 183, 185, 187, 189, 190, 191, 192, 193, 194, 195, 0});
  return 1;
}

int32_t Facture_AjouterGroupe2030(int32_t numero, char caractere, const char* texte) {
  if (caractere == '\0') return 1;
  ZoneGroupes& z = ZoneFacture;
  if (z.donnees == nullptr) return 1;
  // Inserting at offset `utilise` appends the group with three fields; the result is the number of
  // bytes added, and zero or less means there is nothing to fill in.
  const int64_t ajout = KOB_Insert_struct_at(z.utilise, z.donnees, z.capacite, z.utilise, kGroupe2030, 3);
  if (ajout <= 0) return 1;
  z.utilise += static_cast<uint64_t>(ajout);
  const std::string n = std::to_string(numero);
  const std::string t = texte != nullptr ? texte : "";
  // The group just appended is the last occurrence.
  int32_t o = 0;
  while (KOB_Struct_exists(kGroupe2030, o + 1, z.donnees, z.utilise) != 0) ++o;
  // Each replacement returns the change in length, which must be added at once because the next
  // call works from the updated used length.
  z.utilise += static_cast<uint64_t>(KOB_Replace_field(kGroupe2030, o, 1, z.donnees, z.capacite, z.utilise, n.data(), n.size()));
  z.utilise += static_cast<uint64_t>(KOB_Replace_field(kGroupe2030, o, 2, z.donnees, z.capacite, z.utilise, &caractere, 1));
  z.utilise += static_cast<uint64_t>(KOB_Replace_field(kGroupe2030, o, 3, z.donnees, z.capacite, z.utilise, t.data(), t.size()));
  return 1;
}

int32_t PreparerCommandeExterne(int64_t fenetre, int32_t lettre, const char* texte) {
  ModeCommandeActif = 0;
  ErreurRetenue = ErreurRetenueKOB{};
  Mode_KOB = kModeCommandeHote;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", texte != nullptr ? texte : "");
  SignalerDebutExecution(lettre);
  EffacerCodeRetour();
  EffacerErreurs();
  // The letter is interpreted under the host command mode set above, and the mode that comes back
  // replaces it.
  Mode_KOB = CodeInteraction(fenetre, lettre, Mode_KOB);
  return 0;
}
