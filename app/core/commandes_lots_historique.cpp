// The history commands: the invoice, batch and payment history windows and their sub-command
// letters (100, 104, 109), the rebuilt caches (102, 106, 9102), the purges (103, 107, 108) and
// the exports (9100, 9104, 4109).
#include <algorithm>
#include <iterator>

#include "cache_historique.h"
#include "commandes_lots_interne.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace {

struct LettreHistorique {
  uint8_t lettre;
  CodeCommande code;
};

// Sub-command letters of the invoice history; 'P' chooses by its second letter.
constexpr LettreHistorique kLettresFactures[] = {{'A', 9109}, {'B', 101},  {'C', 9108}, {'E', 103},
                                                 {'F', 8100}, {'I', 7100}, {'N', 108},  {'O', 8109},
                                                 {'Q', 7109}, {'R', 102},  {'S', 105},  {'T', 110},
                                                 {'X', 9100}, {'Y', 9100}, {'Z', 9100}};
// Sub-command letters of the batch history.
constexpr LettreHistorique kLettresLots[] = {{'B', 9105}, {'C', 8108}, {'D', 148},  {'E', 107},
                                             {'G', 143},  {'R', 106},  {'X', 9104}, {'Y', 9104}};

template <std::size_t N>
CodeCommande chercher(const LettreHistorique (&table)[N], uint8_t lettre) {
  const auto it = std::find_if(std::begin(table), std::end(table),
                               [lettre](const LettreHistorique& l) { return l.lettre == lettre; });
  return it == std::end(table) ? 0 : it->code;
}

constexpr CodeCommande kCompactageFactures = 9108;
constexpr CodeCommande kCompactageLots = 8108;
// Bit 17 of the command mode: the compaction runs without its question.
constexpr uint64_t kBitCompactageHote = uint64_t{1} << 17;

using Fenetre = int32_t (*)(int64_t);

// The scratch text window of the history commands.
constexpr int64_t kFenetreListage = -1;

// A history window: a web page when VersionDialog is 1 (the default), a native table when 0.
void ouvrir(int64_t fenetre, Fenetre native, Fenetre web) {
  const uint32_t version =
      GetPrivateProfileInt(Ini_SectionParametres(), "VersionDialog", 1, lots::profil());
  if ((version == 0 ? native : web)(fenetre) != 0)
    lots::message(fenetre, "Historique édité"_w1252.c_str());
}

// IDM_HISTO_FSE and IDM_HISTO_LOT: a host program's sub-command letter posts its command, which
// answers the history's letter once it has run; without one the window opens. The bit is
// served either way. True when the window opened.
bool historique(int64_t fenetre, CodeCommande code, uint64_t bit, Fenetre native, Fenetre web) {
  if (lots::commande_hote() && (Mode_KOB & bit) != 0) {
    Mode_KOB &= ~bit;
    const uint8_t lettre = static_cast<uint8_t>(szParam_KOB[0]);
    const uint8_t seconde = lettre != 0 ? static_cast<uint8_t>(szParam_KOB[1]) : 0;
    if (const CodeCommande posee = Historique_CommandeLettre(code, lettre, seconde); posee != 0) {
      // A host's compaction (letters HC, IC) is asked nothing: bit 17 tells the compaction so,
      // and the compaction serves it.
      if (posee == kCompactageFactures || posee == kCompactageLots) Mode_KOB |= kBitCompactageHote;
      lots::poster(fenetre, posee, lots::kModeDiffere);
      Commande_RepondreApres(posee, code == 100 ? 'H' : 'I');
      return false;
    }
  }
  ouvrir(fenetre, native, web);
  return true;
}

// IDM_RESET_FSE, IDM_RESET_LOT and 9102: the cache deleted and made again from the index files
// (or from the backup files), then declared valid.
void actualiser(int64_t fenetre, const char* cle, const char* sorte, bool sauvegardes) {
  const ServicesCommandesLots& s = lots_services();
  lots::message(fenetre, "Actualisation de l'historique en cours...");
  const std::string dossier = lots::repertoire(cle);
  CacheHistorique_Supprimer(dossier.c_str());
  int32_t r = 1;
  if (sauvegardes) {
    r = s.Historique_Reconstruire(fenetre, dossier.c_str());
  } else if (Fen_Ouvrir(kFenetreListage) == 0) {
    // The listing is made in the history commands' scratch window, never in the command's
    // own: a host's command runs on window 0, the trace's, whose lines would go into the
    // cache before the first entry.
    r = s.Historique_Lister(kFenetreListage, dossier.c_str(), sorte);
    Fen_Fermer(kFenetreListage);
  }
  if (r != 0) return;
  Cache_MarquerValide(0, dossier.c_str());
  lots::message(fenetre, "Historique actualisé"_w1252.c_str());
}

// IDM_EPURE_FSE and IDM_EPURE_LOT.
void epurer(int64_t fenetre, bool factures) {
  const ServicesCommandesLots& s = lots_services();
  if (lots::parametre_oui("Epure_acquitte")) {
    if (factures) {
      lots::message(fenetre, "Epuration factures acquittées en cours..."_w1252.c_str());
      s.Purge_FacturesAcquittees(fenetre);
    } else {
      lots::message(fenetre, "Epuration lots acquittés en cours..."_w1252.c_str());
      s.Purge_LotsAcquittes(fenetre);
    }
  }
  lots::message(fenetre, "Epuration en cours...");
  const std::string dossier = lots::repertoire(factures ? "FSE" : "Lots");
  if (s.Purge_Fichiers(fenetre, dossier.c_str(), factures ? "hif" : "hil", 0) != 0) return;
  lots::message(fenetre, "Historique épuré"_w1252.c_str());
}

// IDM_NETTOYAGE: the old backups and indexes of invoices, the old batch indexes.
void nettoyer(int64_t fenetre) {
  const ServicesCommandesLots& s = lots_services();
  lots::message(fenetre, "Nettoyage en cours...");
  struct Purge {
    const char* cle;
    const char* sorte;
    bool sauvegarde;  // the back-up directory "<directory>bak", cleaned for good
  };
  // The back-up directories are cleaned first (what is older than the retention, never less
  // than 91 days, deleted), then the working directories' old entries move to them: an entry
  // moved now is not deleted by the same run.
  bool faite = true;
  for (const Purge& p : {Purge{"FSE", "hif", true}, Purge{"Lots", "hil", true},
                         Purge{"FSE", "hif", false}, Purge{"Lots", "hil", false}}) {
    const std::string dossier = lots::repertoire(p.cle) + (p.sauvegarde ? "bak" : "");
    if (s.Purge_Fichiers(fenetre, dossier.c_str(), p.sorte, p.sauvegarde ? 1 : 0) != 0)
      faite = false;
  }
  if (faite) lots::message(fenetre, "Historiques néttoyés"_w1252.c_str());
}

// 9100, 9104, 4109: a history table loaded, then written as CSV.
void exporter(int64_t fenetre, int32_t (*charger)(int64_t, const char*), const char* cle) {
  if (Garde_CartePS_B(fenetre, "Export d'historique") == 0) return;
  const std::string dossier = lots::repertoire(cle);
  if (charger(fenetre, dossier.c_str()) != 0) return;
  lots_services().Historique_ExporterCSV(fenetre, dossier.c_str());
}

}  // namespace

int32_t Historique_CommandeLettre(CodeCommande historique, uint8_t lettre, uint8_t seconde) {
  if (historique == 104) return chercher(kLettresLots, lettre);
  if (historique != 100) return 0;
  if (lettre == 'P') return seconde == 'X' ? 4109 : 109;
  return chercher(kLettresFactures, lettre);
}

void CommandesLots_Historique(int64_t fenetre, CodeCommande code) {
  const ServicesCommandesLots& s = lots_services();
  switch (code) {
    case 100:
      // The host that asked for the window is answered once it has closed; a posted
      // sub-command runs after it, still in command mode.
      if (historique(fenetre, code, lots::kBitHistoriqueFactures, s.Dlg_HistoriqueFactures,
                     s.DlgWeb_HistoriqueFactures))
        lots::repondre(fenetre, 'H');
      break;
    case 104:
      if (historique(fenetre, code, lots::kBitHistoriqueLots, s.Dlg_HistoriqueLots,
                     s.DlgWeb_HistoriqueLots))
        lots::repondre(fenetre, 'I');
      break;
    case 109:
      ouvrir(fenetre, s.Dlg_HistoriquePaiements, s.DlgWeb_HistoriquePaiements);
      break;
    case 102:
      actualiser(fenetre, "FSE", "hif", false);
      break;
    case 106:
      actualiser(fenetre, "Lots", "hil", false);
      break;
    case 9102:
      actualiser(fenetre, "FSE", "hif", true);
      break;
    case 103:
      epurer(fenetre, true);
      break;
    case 107:
      epurer(fenetre, false);
      break;
    case 108:
      nettoyer(fenetre);
      break;
    case 9100:
      exporter(fenetre, s.HistoriqueFactures_Charger, "FSE");
      break;
    case 9104:
      exporter(fenetre, s.HistoriqueLots_Charger, "Lots");
      break;
    case 4109:
      exporter(fenetre, s.HistoriquePaiements_Charger, "FSE");
      break;
    default:
      break;
  }
}
