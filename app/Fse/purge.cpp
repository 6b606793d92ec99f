#include "purge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archives.h"
#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "jour_de_travail.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "repertoire_sauvegarde.h"
#include "services_pont.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr int kGarderDefaut = 91;
constexpr int kGarderMinimumDefinitif = 91;
constexpr uint64_t kMinutesParJour = 1440;
constexpr uint32_t kAnneeBase = 1997;
constexpr std::size_t kMaxNoms = 20000;
constexpr int32_t kFenetreDossier = 1;
constexpr int32_t kFenetreSauvegarde = 2;

std::string lire(const std::string& fichier, const std::string& section, const char* cle,
                 uint32_t taille = 256) {
  return Ini_LireCle(section.c_str(), cle, "", fichier.c_str(), taille);
}

std::string parametre(const char* cle, const char* defaut) {
  return Ini_LireCle(Ini_SectionParametres(), cle, defaut, Chemin_ProfilPrincipal(), 16);
}

// A part of a date-time that is not all digits counts as 0.
uint64_t nombre(std::string_view texte, std::size_t debut, std::size_t longueur) {
  if (texte.size() < debut + longueur) return 0;
  uint64_t n = 0;
  for (char c : texte.substr(debut, longueur)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

uint64_t minutes(std::string_view aaaammjjhhmm) {
  return DateMinutesDepuis(nombre(aaaammjjhhmm, 0, 8), nombre(aaaammjjhhmm, 8, 4), kAnneeBase);
}

// Now as AAAAMMJJHHMM, or the working day at 00:00 when `Date_du_jour` is set.
std::string reference() {
  if (!parametre("Date_du_jour", "").empty())
    return thelvane::runtime::jour_de_travail(
               thelvane::runtime::DateDuJourIllisible::aujourdhui) + "0000";
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMM(maintenant);
  return maintenant;
}

int periode(std::string_view sorte, bool definitif) {
  const std::string texte =
      Ini_LireCle("KORUM-Orbile", "Garder_pendant", "91", Chemin_ProfilPrincipal(), 16);
  int jours = texte.empty() ? kGarderDefaut : std::atoi(texte.c_str());
  if (definitif && jours < kGarderMinimumDefinitif) jours = kGarderMinimumDefinitif;
  if (sorte == "his") {
    const std::string pj = Ini_LireCle("SCOR", "Garder_pendant", std::to_string(jours).c_str(),
                                       Chemin_ProfilPrincipal(), 16);
    jours = std::atoi(pj.c_str());
  }
  return jours;
}

bool commence_par_oui(const std::string& texte) {
  return !texte.empty() && (texte[0] == 'O' || texte[0] == 'o');
}

// "AO" or "AC" among the items of `Mode_paiement`, separated by "+", "," or "-".
bool paiement_assureur(const std::string& mode) {
  std::size_t debut = 0;
  while (debut <= mode.size()) {
    const std::size_t fin = std::min(mode.find_first_of("+,-", debut), mode.size());
    const std::string_view item = std::string_view(mode).substr(debut, fin - debut);
    if (item == "AO" || item == "AC") return true;
    debut = fin + 1;
  }
  return false;
}

// Each part that exists was sent and answered; with `Epurer_sans_retour` "N", an invoice paid
// by an insurer directly stays until its payment is recorded.
bool facture_finie(const std::string& index, const std::string& section) {
  for (const char* partie : {"FSE", "DRE"}) {
    const std::string p = partie;
    if (lire(index, section, ("Regroup" + p).c_str()).empty()) continue;
    if (lire(index, section, ("Envoi" + p).c_str()).empty()) return false;
    if (lire(index, section, ("Erreur" + p).c_str()).empty()) return false;
  }
  const std::string sans_retour = parametre("Epurer_sans_retour", "O");
  if (!sans_retour.empty() && (sans_retour[0] == 'N' || sans_retour[0] == 'n')) {
    const bool tiers = commence_par_oui(Ini_LireCle("Remboursement", "Tiers_payant_partie_obligatoire",
                                                    "N", index.c_str(), 8)) ||
                       commence_par_oui(Ini_LireCle("Remboursement",
                                                    "Tiers_payant_partie_complementaire", "N",
                                                    index.c_str(), 8));
    if (tiers && !paiement_assureur(lire(index, "Tarification", "Mode_paiement"))) return false;
  }
  return true;
}

struct Entree {
  bool finie = false;
  std::string date;
};

// An attachment whose `PJExterne` names another attachment (9 characters) is decided on that
// attachment's history file: its `Envoi` under the section of that name, with the entry's own
// `Erreur`; the entry is aged by its own `Date`.
Entree piece_jointe(const std::string& index, const std::string& section) {
  Entree e;
  e.date = lire(index, section, "Date", 16);
  const std::string erreur = lire(index, section, "Erreur");
  const std::string externe = lire(index, section, "PJExterne", 16);
  std::string envoi;
  if (externe.size() == 9 && index.size() >= 13) {
    std::string autre = index;
    autre.replace(autre.size() - 13, 9, externe);
    envoi = lire(autre, externe, "Envoi");
  } else {
    envoi = lire(index, section, "Envoi");
  }
  e.finie = !envoi.empty() && !erreur.empty();
  return e;
}

Entree entree(std::string_view sorte, const std::string& index, const std::string& section) {
  if (sorte == "his") return piece_jointe(index, section);
  Entree e;
  e.date = lire(index, section, "Date", 16);
  e.finie = sorte == "hif" ? facture_finie(index, section)
                           : !lire(index, section, "Envoi").empty() &&
                                 !lire(index, section, "Erreur").empty();
  return e;
}

// The entry's key: the invoice identifier (9 characters after "File"), the attachment's 9
// characters before the extension, otherwise the lot's 3 characters after "File0".
std::string cle_de(std::string_view sorte, const std::string& nom) {
  const std::size_t point = nom.rfind('.');
  const std::string base = nom.substr(0, point);
  if (sorte == "his") return base.size() >= 9 ? base.substr(base.size() - 9) : base;
  if (sorte == "hif") return base.size() > 4 ? base.substr(4, 9) : std::string();
  return nom.size() > 5 ? nom.substr(5, 3) : std::string();
}

// The caches of the directory (window 1) and of its back-up directory (window 2), each loaded
// once and written back once. An entry's listing line is composed in the runtime's scratch
// window, the same handle as window 1: the directory's cache is therefore done with (its moved
// entries removed and written back) before the back-up directory's is opened to receive them.
struct Caches {
  std::string dossier, sauvegarde;
  std::vector<std::pair<std::string, std::string>> deplaces;  // key, index in the back-up dir

  void noter(const std::string& cle, const std::string& index) { deplaces.emplace_back(cle, index); }
  void fermer(bool trier) {
    if (deplaces.empty()) return;
    Cache_Ouvrir(kFenetreDossier, dossier.c_str());
    for (const auto& [cle, index] : deplaces) Cache_SupprimerLigne(kFenetreDossier, cle.c_str());
    Cache_Fermer(kFenetreDossier, dossier.c_str());
    if (sauvegarde.empty()) return;
    Cache_Ouvrir(kFenetreSauvegarde, sauvegarde.c_str());
    for (const auto& [cle, index] : deplaces)
      Cache_AjouterLigne(kFenetreSauvegarde, index.c_str(), cle.c_str());
    if (trier && Cache_Actif() != 0 && Cache_Existe(sauvegarde.c_str()) != 0)
      Fen_TrierLignes(-static_cast<int64_t>(kFenetreSauvegarde), 0);
    Cache_Fermer(kFenetreSauvegarde, sauvegarde.c_str());
  }
};

using thelvane::runtime::DossierTenu;
using thelvane::runtime::LienDossier;

// Files of purged entries hold personal data.
constexpr mode_t kModeDeplace = 0600;

// A directory the purge walks and empties, held open without following a link in its place: a
// directory replaced by a link to another place is an error, never a way out of the
// application's folders. Every file below it is reached through the held descriptor by its
// exact name.
struct Dossiers {
  std::string chemin, chemin_sauvegarde;
  std::unique_ptr<DossierTenu> tenu, sauvegarde;  // no back-up directory: deletions
};

std::unique_ptr<DossierTenu> tenir(const std::string& chemin) {
  auto d = std::make_unique<DossierTenu>(chemin, LienDossier::refuse);
  if (d->ouvert()) return d;
  Trace_Analyse("Epuration : %s n'est pas un dossier (lien refuse)\n", chemin.c_str());
  return nullptr;
}

// The directory held, and its back-up directory (created when missing) unless `definitif`;
// nothing when either is a link or cannot be opened.
std::optional<Dossiers> tenir_dossiers(const std::string& dossier, bool definitif) {
  Dossiers d;
  d.chemin = dossier;
  d.tenu = tenir(dossier);
  if (!d.tenu) return std::nullopt;
  if (definitif) return d;
  const auto bak = thelvane::runtime::repertoire_sauvegarde(dossier);
  if (!bak) {
    Trace_Analyse("Epuration : repertoire de sauvegarde de %s indisponible\n", dossier.c_str());
    return std::nullopt;
  }
  d.chemin_sauvegarde = *bak;
  d.sauvegarde = tenir(*bak);
  if (!d.sauvegarde) return std::nullopt;
  return d;
}

// The names of the held directory, temporary files left out, in ascending byte order.
std::vector<std::string> noms_de(const DossierTenu& dossier) {
  std::vector<std::string> noms = thelvane::runtime::noms_du_dossier(dossier).value_or(
      std::vector<std::string>{});
  // Left out as the folder listings leave them: temporary files and "~" copies.
  std::erase_if(noms, [](const std::string& n) {
    return n.empty() || n.back() == '~' || thelvane::runtime::nom_temporaire(n.c_str());
  });
  std::sort(noms.begin(), noms.end());
  return noms;
}

bool present(const DossierTenu& dossier, const std::string& nom) {
  struct stat s {};
  return Chemin_NomSimple(nom.c_str()) != 0 &&
         ::fstatat(dossier.fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0;
}

bool supprimer(const Dossiers& d, const std::string& nom) {
  if (Chemin_NomSimple(nom.c_str()) == 0) return false;
  if (::unlinkat(d.tenu->fd(), nom.c_str(), 0) == 0 || errno == ENOENT) return true;
  Trace_Analyse("Epuration : %s/%s ne peut etre supprime\n", d.chemin.c_str(), nom.c_str());
  return false;
}

// Moves (or deletes, with no back-up directory) one file of the directory by its exact name;
// true when it left.
bool sortir(const Dossiers& d, const std::string& nom) {
  if (!d.sauvegarde) return supprimer(d, nom);
  if (Chemin_NomSimple(nom.c_str()) == 0) return false;
  if (thelvane::runtime::deplacer_sur(*d.tenu, *d.sauvegarde, nom, kModeDeplace)) return true;
  Trace_Analyse("Epuration : %s/%s ne peut etre deplace (%d)\n", d.chemin.c_str(), nom.c_str(), errno);
  return false;
}

// Moves an acknowledged item's files: `fichiers` must all leave for the index's entry to move
// in the caches; `supprimes` are removed; `facultatifs` move when present.
void deplacer_item(const Dossiers& d, Caches& caches, const std::string& cle,
                   const std::string& index, const std::vector<std::string>& fichiers,
                   const std::vector<std::string>& supprimes,
                   const std::vector<std::string>& facultatifs) {
  bool index_deplace = false;
  for (const std::string& nom : fichiers) {
    if (!present(*d.tenu, nom)) continue;
    const bool parti = sortir(d, nom);
    if (nom == index) index_deplace = parti;
  }
  for (const std::string& nom : supprimes) supprimer(d, nom);
  for (const std::string& nom : facultatifs)
    if (present(*d.tenu, nom)) sortir(d, nom);
  if (index_deplace) caches.noter(cle, caches.sauvegarde + "/" + index);
}

bool finit_par(std::string_view nom, std::string_view fin) {
  return nom.size() > fin.size() && nom.substr(nom.size() - fin.size()) == fin;
}

}  // namespace

namespace thelvane::fse {

std::vector<std::string> lister_noms(const std::string& dossier, const char* motif,
                                     std::size_t maximum) {
  if (RepertoireExiste(dossier.c_str()) == 0) return {};
  thread_local std::vector<std::string>* noms_en_cours = nullptr;
  std::vector<std::string> noms;
  noms_en_cours = &noms;
  ParcourirRepertoire(dossier.c_str(), motif, [](const char* nom) {
    if (!thelvane::runtime::nom_temporaire(nom)) noms_en_cours->emplace_back(nom);
    return 0;
  });
  noms_en_cours = nullptr;
  std::sort(noms.begin(), noms.end());
  if (noms.size() > maximum) noms.resize(maximum);
  for (std::string& nom : noms) nom = dossier + "/" + nom;
  return noms;
}

bool deplacer_fichier(const std::string& source, const std::string& destination,
                      const std::string& nom) {
  if (Chemin_NomSimple(nom.c_str()) == 0) return false;
  const DossierTenu de(source, LienDossier::refuse);
  const DossierTenu vers(destination, LienDossier::refuse);
  if (thelvane::runtime::deplacer_sur(de, vers, nom, kModeDeplace)) return true;
  Trace_Analyse("Epuration : %s/%s ne peut etre deplace (%d)\n", source.c_str(), nom.c_str(), errno);
  return false;
}

}  // namespace thelvane::fse

int32_t Historique_Epurer(int64_t, const char* repertoire, const char* sorte, int32_t definitif) {
  if (repertoire == nullptr || sorte == nullptr || std::string_view(sorte).size() > 3) return 1;
  const std::string_view type = sorte;
  const std::string dossier = repertoire;
  struct stat etat {};
  if (::lstat(dossier.c_str(), &etat) != 0) return 0;
  const std::optional<Dossiers> d = tenir_dossiers(dossier, definitif != 0);
  if (!d) return 1;

  Caches caches;
  caches.dossier = dossier;
  if (definitif == 0) {
    caches.sauvegarde = d->chemin_sauvegarde;
    Cache_Creer(caches.sauvegarde.c_str());
  }

  const uint64_t maintenant = minutes(reference());
  const uint64_t limite = static_cast<uint64_t>(std::max(periode(type, definitif != 0), 0)) *
                          kMinutesParJour;
  // The entries and their files are taken by their exact names from one listing of the held
  // directory: a name (or a key read from an index a peer could write) is never a pattern.
  const std::vector<std::string> noms = noms_de(*d->tenu);
  std::vector<std::string> index_noms;
  for (const std::string& n : noms)
    if (finit_par(n, "." + std::string(type)) && index_noms.size() < kMaxNoms) index_noms.push_back(n);
  for (const std::string& nom : index_noms) {
    const std::string index = dossier + "/" + nom;
    const std::string cle = cle_de(type, nom);
    const Entree e = entree(type, index, cle);
    if (!e.finie || e.date.empty()) continue;
    const uint64_t date = minutes(e.date);
    if (maintenant <= date || maintenant - date <= limite) continue;

    if (type == "his") {
      const std::string dans = lire(index, cle, "Dans", 64);
      for (const std::string& lot : {"E-" + dans + ".xml", dans + ".zip"})
        if (!dans.empty() && present(*d->tenu, lot)) sortir(*d, lot);
    }
    // The entry's files: the names made of the index's name without its extension, compared
    // byte for byte, and an extension of their own.
    const std::string base = nom.substr(0, nom.rfind('.'));
    bool index_parti = false;
    for (const std::string& n : noms) {
      if (n.rfind('.') != base.size() || n.compare(0, base.size(), base) != 0) continue;
      const bool parti = sortir(*d, n);
      if (n == nom) index_parti = parti;
    }
    if (index_parti) caches.noter(cle, caches.sauvegarde.empty() ? index : caches.sauvegarde + "/" + nom);
  }
  caches.fermer(true);
  return 0;
}

int32_t Historique_EpurerFacturesAcquittees() {
  const std::string dossier = thelvane::fse::repertoire_factures();
  if (RepertoireExiste(dossier.c_str()) == 0) return 0;
  const std::optional<Dossiers> d = tenir_dossiers(dossier, false);
  if (!d) return 0;
  Caches caches{dossier, d->chemin_sauvegarde, {}};
  const std::vector<std::string> noms = noms_de(*d->tenu);
  struct Partie {
    const char* acquittee;
    const char* formee;
    const char* en_lot;
    const char* autre_acquittee;
  };
  for (const Partie& p : {Partie{".f__", ".dre", ".dr_", ".d__"}, Partie{".d__", ".fse", ".fs_", ".f__"}}) {
    for (const std::string& nom : noms) {
      if (!finit_par(nom, p.acquittee)) continue;
      const std::string base = nom.substr(0, nom.size() - 4);
      // The other part still formed or in a lot: the invoice is not finished.
      if (present(*d->tenu, base + p.formee) || present(*d->tenu, base + p.en_lot)) continue;
      deplacer_item(*d, caches, cle_de("hif", nom), base + ".hif",
                    {nom, base + ".hif", base + ".inf", base + ".kob"}, {base + ".kob.bak"},
                    {base + p.autre_acquittee});
    }
  }
  caches.fermer(true);
  return 0;
}

int32_t Historique_EpurerLotsAcquittes() {
  const std::string dossier = thelvane::fse::repertoire_lots();
  if (RepertoireExiste(dossier.c_str()) == 0) return 0;
  const std::optional<Dossiers> d = tenir_dossiers(dossier, false);
  if (!d) return 0;
  Caches caches{dossier, d->chemin_sauvegarde, {}};
  for (const std::string& nom : noms_de(*d->tenu)) {
    if (!nom.starts_with("File0") || !finit_par(nom, ".l__")) continue;
    const std::string base = nom.substr(0, nom.size() - 4);
    deplacer_item(*d, caches, cle_de("hil", nom), base + ".hil", {nom, base + ".hil"}, {}, {});
  }
  caches.fermer(false);
  return 0;
}

namespace {

// Compaction of the purged items: the back-up directory's invoices (9108) or batches (8108)
// gathered into dated tar archives. Asked first, unless `Compactage` is "O" (the follow-up of a
// reception) or the command runs with bit 17 of the command mode.
constexpr uint64_t kBitCompactageSansQuestion = 1ULL << 17;
constexpr int32_t kChampMessage = 2;

void compacter(int64_t fenetre, bool factures) {
  // The bit is served here: it asked this compaction alone to go without its question.
  const bool bit_hote = (Mode_KOB & kBitCompactageSansQuestion) != 0;
  Mode_KOB &= ~kBitCompactageSansQuestion;
  const bool sans_question =
      bit_hote ||
      Ini_LireOuiNon(Ini_SectionParametres(), "Compactage", 0, Chemin_ProfilPrincipal()) == 1;
  if (!sans_question) {
    const std::string question =
        factures ? std::string{"Rassembler et inclure toutes les factures épurées existantes au "
                               "sein d'archives TAR ?"_w1252}
                 : std::string{"Rassembler et inclure toutes les lots épurés existants au sein "
                               "d'archives TAR ?"_w1252};
    namespace c = thelvane::coquille;
    if (Pont_BoiteMessage(fenetre, question.c_str(), "Confirmer l'action",
                          c::kBoiteQuestion | c::kBoiteOuiNon) != c::kReponseOui)
      return;
  }
  AfficherChampPanneau(fenetre, kChampMessage, "Compactage en cours...");
  const std::string bak =
      (factures ? thelvane::fse::repertoire_factures() : thelvane::fse::repertoire_lots()) + "bak";
  if (factures)
    ArchiverFactures(fenetre, bak.c_str());
  else
    ArchiverLots(fenetre, bak.c_str());
  AfficherChampPanneau(fenetre, kChampMessage,
                       factures ? "Factures compactées"_w1252.c_str() : "Lots compactés"_w1252.c_str());
}

}  // namespace

void Purge_Installer() {
  Commande_DefinirGestionnaire(9108, [](int64_t fenetre, CodeCommande) { compacter(fenetre, true); });
  Commande_DefinirGestionnaire(8108, [](int64_t fenetre, CodeCommande) { compacter(fenetre, false); });
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.Purge_Fichiers = Historique_Epurer;
  s.Purge_FacturesAcquittees = [](int64_t) { return Historique_EpurerFacturesAcquittees(); };
  s.Purge_LotsAcquittes = [](int64_t) { return Historique_EpurerLotsAcquittes(); };
  CommandesLots_DefinirServices(s);
}
