// Translated acknowledgements applied to the batch and invoice index files.
#include "arl_lots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "index_lots.h"
#include "journal.h"
#include "lots_en_erreur.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "retour_fichier.h"
#include "retours_commun.h"
#include "services_pont.h"
#include "traces.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
namespace r = thelvane::retours;
namespace fse = thelvane::fse;

namespace {

// Codes that reject one invoice of the batch, and those that reject the whole batch.
constexpr std::string_view kRejetsFacture[] = {"1002", "2004", "2006", "2007", "2500",
                                               "2501", "2503", "2504", "3002"};
constexpr std::string_view kRejetsLot[] = {
    "1001", "2001", "2002", "2003", "2005", "2502", "3001", "4001", "4002", "4003", "4004",
    "4005", "4006", "4007", "4008", "4009", "4010", "4011", "5001", "5002", "9001", "9002",
    "9003", "9004"};

template <std::size_t N>
bool parmi(std::string_view code, const std::string_view (&codes)[N]) {
  for (std::string_view c : codes)
    if (c == code) return true;
  return false;
}

struct Champ {
  bool present = false;
  std::string valeur;
};

Champ champ(int32_t o, int32_t n, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  Champ c;
  if (KOB_Find_field(31, o, n, zone, longueur, &d, &t) == 0) return c;
  c.present = true;
  c.valeur.assign(reinterpret_cast<const char*>(d), t);
  return c;
}

// The invoice a rejection names: the start of the text up to a blank, ':' or '='.
std::string facture_du_texte(const std::string& texte) {
  const std::size_t fin = texte.find_first_of(" :=");
  return texte.substr(0, std::min<std::size_t>(fin, 10));
}

void noter_non_rapproche(const std::string& lot, const Champ& emetteur, const Champ& dest,
                         const Champ& code, const Champ& texte) {
  if (Trace_Ouvrir("ARL_nrap.log") < 0) return;
  Trace_Ecrire("Lot ");
  Trace_Ecrire(lot.c_str());
  Trace_Ecrire(" non trouvé pour l'ARL :"_w1252.c_str());
  if (emetteur.present) {
    Trace_Ecrire(" Emetteur = ");
    Trace_Ecrire(emetteur.valeur.c_str());
  }
  if (dest.present) {
    Trace_Ecrire(" Destinataire = ");
    Trace_Ecrire(dest.valeur.c_str());
  }
  if (code.present) {
    Trace_Ecrire(" Erreur = ");
    Trace_Ecrire(code.valeur.empty() ? "rien" : code.valeur.c_str());
  }
  if (texte.present) {
    Trace_Ecrire(" Texte = ");
    Trace_Ecrire(texte.valeur.c_str());
  }
  Trace_Fermer();
}

// The key of the batch section that names the acknowledgement applied to it and how far:
// "<reference of the file>/<occurrence>:<step>", the step 1 once the batch's `Erreur` and `Info`
// are written (with this key, in one write), 2 once its export and journal lines are, 3 once its
// recovery is done. An acknowledgement taken again after a kill (it is set aside only once
// applied) finds its batch already marked by itself: it matches it again, and what was done is
// not done twice.
constexpr const char* kCleARL = "ARL_Reference";

int32_t etape_faite(const std::string& marque, const std::string& reference) {
  if (reference.empty() || marque.size() != reference.size() + 2 ||
      marque.compare(0, reference.size(), reference) != 0 || marque[reference.size()] != ':')
    return -1;
  const char c = marque.back();
  return c >= '1' && c <= '3' ? c - '0' : -1;
}

void marquer_etape(const std::string& index, const std::string& lot, const std::string& reference,
                   int32_t etape) {
  if (reference.empty()) return;
  r::ecrire(index, lot, kCleARL, (reference + ":" + std::to_string(etape)).c_str());
}

// The export lines and the journal line of an acknowledgement with a text. Taken again after a
// kill (`reprise`), a line already in its export file is not added again; the journal line
// (written first) is not when the batch's line is.
void exporter(int64_t fenetre, const std::string& lot, bool dre, bool positif,
              const std::string& texte, bool reprise) {
  const char lettre = positif ? (dre ? 'B' : 'A') : (dre ? 'Y' : 'X');
  const bool lots = r::parametre_oui("Export_Lots");
  const bool lot_exporte =
      reprise && lots && r::ligne_exportee("Lots.par", Export_Ligne(lot.c_str(), lettre, texte.c_str()));
  if (!lot_exporte) Journal_Ecrire(fenetre, "ARL lot", lot.c_str(), texte.c_str());
  if (r::parametre_oui("Export_FSE") && positif) {
    const std::vector<std::string> factures = fse::factures_du_lot(lot);
    const bool fait = reprise && !factures.empty() &&
                      r::ligne_exportee("FSE.par", Export_Ligne(factures.front().c_str(),
                                                             dre ? 'B' : 'A', nullptr));
    if (!fait) KOB_Touche_Factures_du_lot_str(lot.c_str(), "FSE.par", dre ? 'B' : 'A', nullptr);
  }
  if (lots && !lot_exporte) Export_AjouterLigne("Lots.par", lot.c_str(), lettre, texte.c_str());
}

// `fait`: the step the batch shows done by this acknowledgement (0 for a first application).
void appliquer(int64_t fenetre, const std::string& lot, const std::string& index,
               const Champ& code_champ, const Champ& texte, const std::string& reference,
               int32_t fait, r::TexteResultat& resultat) {
  const bool dre = fse::lot_de_dre(lot);
  const std::string code =
      code_champ.valeur.empty() ? std::string("0") : code_champ.valeur.substr(0, 10);
  const bool positif = code_champ.valeur.empty();
  if (fait < 1) {
    // The batch's own keys and the mark, in one write: either all are on the disk or none.
    const std::string erreur = code_champ.present ? code : r::lire(index, lot, "Erreur", 16);
    const std::string avant = r::lire(index, lot, "Info", r::kTailleInfo);
    const std::string info = texte.present ? r::info_suite(avant, texte.valeur) : avant;
    const std::string marque = reference.empty() ? std::string() : reference + ":1";
    Ini_EcrireClesSynchronise(
        index.c_str(),
        {{lot.c_str(), "Erreur", erreur.empty() ? nullptr : erreur.c_str()},
         {lot.c_str(), "Info", info.empty() ? nullptr : info.c_str()},
         {lot.c_str(), kCleARL, marque.empty() ? nullptr : marque.c_str()}});
  }
  // The invoices' keys: written again as they are after a kill (the recovery, taken again
  // below, clears them again for the invoices it put back).
  if (code_champ.present && fait < 3)
    ItemUpdate_FSE(lot.c_str(), r::cle_partie("Erreur", dre).c_str(), code.c_str());
  if (texte.present && fait < 2) {
    exporter(fenetre, lot, dre, positif, texte.valeur, fait == 1);
    marquer_etape(index, lot, reference, 2);
  }
  Cache_MettreAJourEntree(fse::repertoire_lots().c_str(), index.c_str(), lot.c_str());
  if (r::parametre_oui("Marque_acquitte")) {
    if (positif) Lot_AcquitterFactures(lot.c_str());
    Lot_AcquitterLot(lot.c_str());
    Lot_AcquitterB2(lot.c_str());
  }
  if (fait >= 3) return;
  // A recovery taken again after a kill does not add twice what it added before the kill.
  const RepriseRecuperation reprise(fait >= 1);
  char sortie[kTailleSortieRecuperation] = {};
  if (parmi(code, kRejetsFacture)) {
    const std::string facture = texte.present ? facture_du_texte(texte.valeur) : std::string();
    if (Lot_RecupererEnErreur(fenetre, lot.c_str(), facture.c_str(), sortie, 1,
                              "dans un lot contenant des FSE/DRE en erreur") == 0) {
      if (sortie[0] != '\0') {
        resultat.ajouter(" (lot déverrouillé, FSE/DRE "_w1252);
        resultat.ajouter(sortie);
        resultat.ajouter(" éliminée)"_w1252);
        resultat.ajouter("+");
        ++resultat.lignes;
        resultat.ajouter(">> Cette FSE/DRE doit être refaite en la relisant et en utilisant"_w1252);
        resultat.ajouter("+");
        ++resultat.lignes;
        resultat.ajouter("   le circuit papier traditionnel");
      } else {
        resultat.ajouter(" (lot entièrement déverrouillé)"_w1252);
      }
    }
  } else if (parmi(code, kRejetsLot)) {
    if (Lot_RecupererEnErreur(fenetre, lot.c_str(), "0", sortie, 1, "dans un lot en erreur") == 0)
      resultat.ajouter(sortie[0] != '\0' ? " (lot entièrement rejeté)"_w1252.vue()
                                         : " (lot entièrement déverrouillé)"_w1252.vue());
  }
  marquer_etape(index, lot, reference, 3);
}

}  // namespace

namespace thelvane::retours {

std::string numero_lot_arl(std::string_view champ) {
  if (champ.empty() || champ.size() > 3) return {};
  std::string numero = std::string(3 - champ.size(), '0') + std::string(champ);
  for (char c : numero)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return {};
  return numero;
}

std::size_t TexteResultat::ajouter(std::string_view morceau) {
  if (morceau.size() >= reste) return 0;
  texte.append(morceau);
  reste -= morceau.size();
  return morceau.size();
}

}  // namespace thelvane::retours

int32_t ARL_EstVide(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(30, 1, 1, zone, longueur, &d, &t) == 0 || t != 0) return 0;
  Pont_BoiteMessage(fenetre, "Réception d'un ARL vide (éliminé automatiquement)"_w1252.c_str(),
               "Avertissement", thelvane::coquille::kBoiteAvertissement);
  return 1;
}

int32_t ARL_LotCorrespond(int32_t o, const uint8_t* sortie, uint64_t longueur, const char* lot,
                          const char* index) {
  const std::string i = index;
  if (!r::lire(i, lot, "Erreur", 16).empty()) return 0;
  const std::string numdest = r::lire(i, lot, "NumDest", 32);
  const Champ c3 = champ(o, 3, sortie, longueur);
  if (!numdest.empty() && c3.present && c3.valeur != "2") return 0;
  const Champ c4 = champ(o, 4, sortie, longueur);
  if (c4.present && c4.valeur != r::lire(i, lot, "NumEmet", 32)) return 0;
  if (numdest.empty()) return 1;
  const Champ c5 = champ(o, 5, sortie, longueur);
  if (c5.present) {
    const auto morceau = [](const std::string& s, std::size_t p, std::size_t n) {
      return p < s.size() ? s.substr(p, n) : std::string();
    };
    if (morceau(c5.valeur, 6, 2) != morceau(numdest, 6, 2) ||
        morceau(c5.valeur, 11, 3) != morceau(numdest, 11, 3))
      return 0;
  }
  const Champ c7 = champ(o, 7, sortie, longueur);
  if (c7.present && c7.valeur != r::lire(i, lot, "Date", 13)) return 0;
  return 1;
}

int32_t ARL_MettreAJourLots(int64_t fenetre, const uint8_t* sortie, uint64_t longueur) {
  r::TexteResultat resultat;
  for (int32_t o = 1;; ++o) {
    const Champ c6 = champ(o, 6, sortie, longueur);
    if (!c6.present) break;
    const std::string lot = r::numero_lot_arl(c6.valeur);
    std::string index;
    if (!lot.empty()) {
      char chemin[kTailleCheminDescripteur];
      std::snprintf(chemin, sizeof chemin, "%s",
                    fse::chemin_dans(fse::repertoire_lots(), fse::nom_lot(lot, ".hil")).c_str());
      if (NommerDescripteurGlobal(chemin, sizeof chemin, ".hil") == 1) index = chemin;
    }
    resultat.ajouter("LOT: ");
    resultat.ajouter(c6.valeur);
    const std::string reference =
        Retour_Reference().empty() ? std::string() : Retour_Reference() + "/" + std::to_string(o);
    const int32_t fait =
        index.empty() ? -1 : etape_faite(r::lire(index, lot, kCleARL, 64), reference);
    const bool correspond =
        !index.empty() &&
        (fait >= 1 || ARL_LotCorrespond(o, sortie, longueur, lot.c_str(), index.c_str()) == 1);
    const Champ c9 = champ(o, 9, sortie, longueur);
    if (c9.present && !c9.valeur.empty()) {
      resultat.ajouter("   (ARL code ");
      resultat.ajouter(c9.valeur);
      resultat.ajouter(")");
    }
    const Champ c10 = champ(o, 10, sortie, longueur);
    if (!c10.present) break;
    resultat.ajouter("   ");
    resultat.ajouter(c10.valeur);
    if (correspond) {
      appliquer(fenetre, lot, index, c9, c10, reference, std::max(fait, 0), resultat);
    } else {
      noter_non_rapproche(lot.empty() ? c6.valeur : lot, champ(o, 4, sortie, longueur),
                          champ(o, 5, sortie, longueur), c9, c10);
      resultat.ajouter(" (ARL non rapproché)"_w1252);
      // The file ends as "<name>.nrp" once the other batches are written.
      Retour_MarquerNonRapproche();
    }
    resultat.ajouter("+");
    ++resultat.lignes;
  }
  int32_t nombre = 0;
  char* liste = Resultat_Liste(resultat.texte, &nombre);
  if (liste == nullptr) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "Décode ARL"_w1252.c_str(), 0x08);
    return 1;
  }
  Resultat_Definir(resultat.lignes, liste, nullptr, 0);
  return 0;
}
