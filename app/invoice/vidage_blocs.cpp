/*
 * Cuts one block out of the current invoice's data file and writes it as readable text. A command
 * handler names the kind; the export then finds the file from the invoice folder and number, loads
 * it and asks for the block's offsets. These come from the marker groups, or from the position of
 * known groups when a marker is missing. The same bytes are traced twice, into the trace window
 * and into a scratch window that is saved beside the data file. The invoice lookup reuses the same
 * block search on a content its caller supplies.
 */
#include "vidage_blocs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "commande.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "facture_courante.h"
#include "fenetres_texte.h"
#include "fichier_donnees.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kGroupeMarqueur = 0;
constexpr int32_t kGroupeCarte = 101;
constexpr int32_t kGroupeFacture = 1110;
constexpr int32_t kGroupeTarif = 1;
constexpr int32_t kGroupeComplementaire = 3700;
constexpr int32_t kGroupeFinSortie = 7000;
// The first closing group the complementary pricing appends behind the invoice's groups.
constexpr int32_t kFinGroupesFacture = 3500;
namespace zf = zone_facture;
// The scratch window a function opens and closes around its own work.
constexpr int64_t kFenetreBrouillon = -1;
// The longest line Fen_EnregistrerTexte writes as it is.
constexpr int64_t kLigneMax = 4096;

struct Marqueurs {
  std::string_view debut, fin;
};
Marqueurs marqueurs(SorteBloc sorte) {
  switch (sorte) {
    case SorteBloc::Carte: return {"«««OB"_w1252, "OB»»»"_w1252};
    case SorteBloc::KOB: return {"«««KOB"_w1252, "KOB»»»"_w1252};
    case SorteBloc::ZUV: return {"«««ZUV"_w1252, "ZUV»»»"_w1252};
  }
  // Reached only for a value outside the three kinds.
  return {};
}

// Offset of occurrence o of group g, the content's size when absent.
uint64_t groupe(int32_t g, int32_t o, const uint8_t* c, uint64_t n) {
  return KOB_Find_struct(g, o, c, n);
}
// Tests the second occurrence first and stops at 2, so three groups 3700 also count as two.
// par_position uses the result to choose occurrences of groups 1 and 1110.
int32_t compte_3700(const uint8_t* c, uint64_t n) {
  if (KOB_Struct_exists(kGroupeComplementaire, 2, c, n) != 0) return 2;
  return KOB_Struct_exists(kGroupeComplementaire, 1, c, n) != 0 ? 1 : 0;
}

EtendueBloc par_position(SorteBloc sorte, const uint8_t* c, uint64_t n) {
  const int32_t k = compte_3700(c, n);
  EtendueBloc e;
  switch (sorte) {
    case SorteBloc::Carte:
      e.debut = groupe(kGroupeCarte, 1, c, n);
      e.fin = k != 0 ? groupe(kGroupeTarif, 1, c, n) : groupe(kGroupeFacture, 1, c, n);
      break;
    case SorteBloc::KOB:
      // Each group 3700 counted puts one group 1110 ahead of the invoice's own. With two of them
      // and 1110 a, b, c, the output block starts at c.
      e.debut = groupe(kGroupeFacture, k + 1, c, n);
      e.fin = groupe(kGroupeFinSortie, 1, c, n);
      break;
    case SorteBloc::ZUV:
      // Leaves before occurrence 0 of group 1 could be asked for.
      if (k == 0) return {};
      // With two groups 3700, groups 1 t, u and 1110 a, b, c, the block runs from u up to c and so
      // holds u, a and b.
      e.debut = groupe(kGroupeTarif, k, c, n);
      e.fin = groupe(kGroupeFacture, k + 1, c, n);
      break;
  }
  // Both ends are brought within the content before they are compared. A missing start then sits
  // at n, and an end found earlier is raised to it: the block is empty and longueur() cannot wrap
  // below zero.
  if (e.debut > n) e.debut = n;
  if (e.fin > n) e.fin = n;
  if (e.fin < e.debut) e.fin = e.debut;
  return e;
}

// The invoice folder, the current invoice's number and its data file's path without ".kob";
// false when any is missing.
bool base_donnees(std::string& base) {
  const std::string dossier = FichiersFacture_Dossier();
  if (dossier.empty() || RepertoireExiste(dossier.c_str()) == 0) return false;
  char id[10] = {};
  IdFactureCourante_Lire(id);
  const std::string numero = FichiersFacture_Numero(id);
  if (numero.empty()) return false;
  // Written only once every check has passed, so a failure leaves the caller's string as it was.
  base = dossier + "/File" + numero;
  return true;
}

}  // namespace

// In the groups 5|x, 0|AB, 0|ABC, 7|y the first three take 5, 6 and 7 bytes: key ABC in group 0
// gives 11, or 18 with apres at 1.
uint64_t ChercherGroupeParCle(const uint8_t* zone, uint64_t taille, int32_t groupe_id,
                              const void* cle, uint64_t longueur_cle, int32_t apres) {
  if (zone == nullptr) return 0;
  for (int32_t o = 1;; ++o) {
    const uint64_t d = KOB_Find_struct(groupe_id, o, zone, taille);
    // A missing occurrence is answered with the zone's size, which ends the scan; an empty zone
    // ends it on the first turn.
    if (d >= taille) return 0;
    const uint8_t* valeur = nullptr;
    uint64_t n = 0;
    // The length is compared first, so memcmp stays within both buffers and a key that is only a
    // prefix fails. Two empty values match without calling memcmp.
    if (KOB_Find_field(groupe_id, o, 1, zone, taille, &valeur, &n) != 0 && n == longueur_cle &&
        (n == 0 || std::memcmp(valeur, cle, n) == 0))
      return apres == 1 ? static_cast<uint64_t>(KOB_Next_struct(zone + d) - zone) : d;
  }
}

EtendueBloc BlocDonnees_Localiser(SorteBloc sorte, const uint8_t* contenu, uint64_t taille) {
  if (contenu == nullptr || taille == 0) return {};
  const Marqueurs m = marqueurs(sorte);
  // The start is taken behind its marker and the end at its own marker, so neither marker belongs
  // to the block.
  const uint64_t debut = ChercherGroupeParCle(contenu, taille, kGroupeMarqueur, m.debut.data(),
                                              m.debut.size(), 1);
  const uint64_t fin = ChercherGroupeParCle(contenu, taille, kGroupeMarqueur, m.fin.data(),
                                            m.fin.size(), 0);
  // A single missing marker is enough to fall back on positions; the one that was found is then
  // ignored.
  if (debut == 0 || fin == 0) return par_position(sorte, contenu, taille);
  // An end marker ahead of its start gives an empty block rather than a reversed one.
  return {debut, fin < debut ? debut : fin};
}

EtendueBloc BlocDonnees_LocaliserFacture(const uint8_t* contenu, uint64_t taille) {
  const EtendueBloc e = BlocDonnees_Localiser(SorteBloc::KOB, contenu, taille);
  if (e.longueur() == 0 || KOB_Struct_exists(zf::kIdentification, 1, contenu + e.debut, e.longueur()) != 0)
    return e;
  const EtendueBloc t = BlocDonnees_Localiser(SorteBloc::ZUV, contenu, taille);
  const uint8_t* b = contenu + t.debut;
  // These offsets count from the start of the tariff block, and a missing group gives the block's
  // length. The smaller of the two is therefore whichever group is present and comes first.
  const uint64_t tete = KOB_Find_struct(zf::kIdentification, 1, b, t.longueur());
  const uint64_t drapeaux = KOB_Find_struct(zf::kDrapeaux, 1, b, t.longueur());
  const uint64_t debut = drapeaux < tete ? drapeaux : tete;
  const uint64_t fin = KOB_Find_struct(kFinGroupesFacture, 1, b, t.longueur());
  // With neither group present, debut equals the block's length and the result is empty. Without a
  // closing group, fin is that length and the invoice runs to the end of the block. Adding t.debut
  // turns both back into offsets of the whole content.
  return debut < fin && fin <= t.longueur() ? EtendueBloc{t.debut + debut, t.debut + fin} : EtendueBloc{};
}

int32_t Fen_EnregistrerTexte(int64_t fenetre, const char* chemin) {
  if (chemin == nullptr) return 1;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
  // given here applies only to a file being created.
  const int fd = ::open(chemin, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  // A dump left by an older version with wider rights is narrowed: it holds card data.
  ::fchmod(fd, 0600);
  std::string texte;
  const int32_t lignes = Fen_NombreLignes(fenetre);
  char ligne[kLigneMax];
  for (int32_t i = 0; i < lignes; ++i) {
    // A line that cannot be read still gets its line ending, so the following lines keep their
    // place.
    if (Fen_LireLigne(fenetre, i, ligne, sizeof ligne) != FEN_OK) ligne[0] = '\0';
    texte += ligne;
    texte += "\r\n";
  }
  bool ecrit = true;
  // write may take fewer bytes than asked, so the loop goes on from what was accepted.
  for (std::size_t fait = 0; fait < texte.size();) {
    const ssize_t n = ::write(fd, texte.data() + fait, texte.size() - fait);
    if (n <= 0) {
      ecrit = false;
      break;
    }
    fait += static_cast<std::size_t>(n);
  }
  // close comes first in the condition so that the descriptor is released even after a failed
  // write; its own failure also counts as one.
  return ::close(fd) == 0 && ecrit ? 0 : 1;
}

// The result is 0 on every path, so it does not tell whether a dump was written.
int32_t FichierDonnees_ExporterBloc(std::string_view sorte_texte) {
  // Neither sorte nor suffixe has a value until a known kind sets it; an unknown kind returns
  // before they are read.
  SorteBloc sorte;
  const char* suffixe;
  std::string entete;
  if (sorte_texte == "obd") {
    sorte = SorteBloc::Carte, suffixe = ".ob.txt";
    entete = "Blocs de données OB :"_w1252.c_str();
  } else if (sorte_texte == "kob") {
    sorte = SorteBloc::KOB, suffixe = ".kob.txt";
    entete = "Blocs de données KOB :"_w1252.c_str();
  } else if (sorte_texte == "zuv") {
    sorte = SorteBloc::ZUV, suffixe = ".zuv.txt";
    entete = "Blocs de données ZUV :"_w1252.c_str();
  } else {
    return 0;
  }
  std::string base;
  if (!base_donnees(base)) return 0;
  std::string contenu;
  if (!FichierDonnees_Charger(base + ".kob", contenu)) return 0;
  // Points into contenu, which must not change until both traces are done.
  const auto* c = reinterpret_cast<const uint8_t*>(contenu.data());
  const EtendueBloc e = BlocDonnees_Localiser(sorte, c, contenu.size());

  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  KOB_Trace_zone(Fen_Trace(), c + e.debut, e.longueur());

  Fen_Ouvrir(kFenetreBrouillon);
  // Emptied before the heading goes in, so that text left under this shared window number cannot
  // enter the dump.
  Fen_Vider(kFenetreBrouillon);
  Fen_AjouterChaine(kFenetreBrouillon, entete.c_str());
  KOB_Trace_zone(kFenetreBrouillon, c + e.debut, e.longueur());
  Fen_EnregistrerTexte(kFenetreBrouillon, (base + suffixe).c_str());
  Fen_Fermer(kFenetreBrouillon);
  return 0;
}

void VidageBlocs_Installer() {
  Commande_DefinirGestionnaire(140, [](int64_t, CodeCommande) { FichierDonnees_ExporterBloc("obd"); });
  Commande_DefinirGestionnaire(141, [](int64_t, CodeCommande) { FichierDonnees_ExporterBloc("kob"); });
  Commande_DefinirGestionnaire(142, [](int64_t, CodeCommande) { FichierDonnees_ExporterBloc("zuv"); });
}
