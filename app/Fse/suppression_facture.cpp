#include "suppression_facture.h"

#include <unistd.h>

#include <cctype>
#include <string>
#include <string_view>

#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "facture_courante.h"
#include "journal.h"
#include "liste_dossiers.h"
#include "profils.h"
#include "purge.h"
#include "services_pont.h"
#include "traces.h"
#include "verrous.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;

namespace {

constexpr uint64_t kBitSuppression = 0x40;
constexpr int32_t kDrapeauxErreur = 0x08;

bool existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) != 0; }

// The identifier becomes part of file names and of a listing pattern.
bool identifiant_sur(std::string_view id) {
  return !id.empty() && id.size() <= 9 && id.find_first_of("/\\*?.") == std::string_view::npos;
}

// The trace named by `Trace` of "Terminal" and the folder lock, held for the whole deletion and
// given back on every exit.
class Garde {
 public:
  Garde(const char* repertoire, const char* profil) : repertoire_(repertoire), profil_(profil) {
    const std::string trace = Ini_LireCle("Terminal", "Trace", "", profil_, 256);
    if (!trace.empty()) trace_ = Trace_Ouvrir(trace.c_str()) != 0;
    Verrou_Lever(repertoire_, profil_);
    verrou_ = Verrou_Poser(repertoire_, profil_) == 1;
  }
  ~Garde() {
    if (verrou_) Verrou_Lever(repertoire_, profil_);
    if (trace_) Trace_Fermer();
  }
  bool verrouille() const { return verrou_; }
  bool trace() const { return trace_; }

 private:
  const char* repertoire_;
  const char* profil_;
  bool trace_ = false;
  bool verrou_ = false;
};

// The part's index keys rewritten so that it reads as eliminated.
bool eliminer(const std::string& index, const std::string& section, const char* partie) {
  const std::string p = partie;
  const std::string regroup = "Regroup" + p, dans = "Dans" + p, envoi = "Envoi" + p,
                    erreur = "Erreur" + p, reemission = "R\xE9\xE9mission" + p;
  const std::string elimine = p + " \xE9limin\xE9" + "e";
  const char* s = section.c_str();
  return Ini_EcrireClesSynchronise(index.c_str(), {{s, regroup.c_str(), "X"},
                                                   {s, dans.c_str(), nullptr},
                                                   {s, envoi.c_str(), nullptr},
                                                   {s, erreur.c_str(), nullptr},
                                                   {s, reemission.c_str(), nullptr},
                                                   {s, erreur.c_str(), elimine.c_str()}}) == 1;
}

void retirer(const std::string& chemin) {
  if (::unlink(chemin.c_str()) != 0 && existe(chemin))
    Trace_Analyse("Suppression de facture : %s reste\n", chemin.c_str());
}

// The files that go with a whole invoice: the index last, so that a deletion stopped on the way
// still has the index that tells it was begun.
void retirer_fichiers_facture(const std::string& base) {
  for (const char* e : {".inf", ".kob", ".kob.bak", ".hif"}) retirer(base + e);
}

// The index of an invoice whose deletion was begun and stopped: a part reads as eliminated and
// neither part is in a lot (each grouping empty or "X").
bool interrompue(const std::string& hif, const std::string& id) {
  const std::string fse = Ini_LireCle(id.c_str(), "RegroupFSE", "", hif.c_str(), 256);
  const std::string dre = Ini_LireCle(id.c_str(), "RegroupDRE", "", hif.c_str(), 256);
  return (fse == "X" || dre == "X") && (fse.empty() || fse == "X") && (dre.empty() || dre == "X");
}

// The deletion done: its journal entry and its trace line.
int32_t conclure(int64_t fenetre, const std::string& id, const Garde& garde) {
  Journal_Ecrire(fenetre, "Destruction de la", "facture", id.c_str());
  if (garde.trace()) {
    Trace_Ecrire(id.c_str());
    Trace_Ecrire(" d\xE9truite");
  }
  return 1;
}

int32_t detruire(int64_t fenetre, const std::string& id, const std::string& dossier,
                 std::string_view sorte, const Garde& garde) {
  const std::string base = dossier + "/File" + id;
  const std::string fse = base + ".fse", dre = base + ".dre", hif = base + ".hif";
  const bool fse_la = existe(fse), dre_la = existe(dre);

  if (sorte != "hif") {
    const std::string cle = sorte == "fse" ? "R\xE9\xE9missionFSE" : "R\xE9\xE9missionDRE";
    const std::string r = Ini_LireCle(id.c_str(), cle.c_str(), "N", hif.c_str(), 2);
    if (r.empty() || std::toupper(static_cast<unsigned char>(r[0])) == 'N') return 0;
  }

  const bool sans_partie = sorte == "fse" ? !fse_la : sorte == "dre" ? !dre_la : !fse_la && !dre_la;
  if (sans_partie) {
    // A whole deletion stopped after its parts went (both eliminated, neither in a lot) is
    // finished where it stopped: the files that go with the index, the index last.
    if (sorte == "hif" && existe(hif) && interrompue(hif, id)) {
      retirer_fichiers_facture(base);
      return conclure(fenetre, id, garde);
    }
    const std::size_t restants = thelvane::fse::lister_noms(dossier, ("File" + id + ".*").c_str()).size();
    if (restants > 1) return 0;
    if (existe(hif)) {
      retirer(hif);
      return 1;
    }
    return restants == 0 ? 1 : 0;
  }

  const std::string tla = Ini_LireCle(id.c_str(), "TLA", "", hif.c_str(), 21);
  if (!tla.empty() && tla != "X") {
    const std::string texte = "Impossible de d\xE9truire cette FSE/DRE\nD\xE9truire les FSE PdT du TLA " +
                              tla + " pour pouvoir n\xE9" "anmoins r\xE9" + "aliser cette op\xE9ration";
    const std::string titre = "FSE charg\xE9" + std::string("e dans un TLA");
    Pont_BoiteMessage(fenetre, texte.c_str(), titre.c_str(), thelvane::coquille::kBoiteErreur);
    Journal_Ecrire(fenetre, "Destruction de la", "facture", id.c_str());
    return 0;
  }

  bool partie_fse = sorte == "fse", partie_dre = sorte == "dre";
  if (sorte == "hif") {
    const std::string regroup_fse = Ini_LireCle(id.c_str(), "RegroupFSE", "", hif.c_str(), 256);
    const std::string regroup_dre = Ini_LireCle(id.c_str(), "RegroupDRE", "", hif.c_str(), 256);
    // An FSE eliminated ("X") by a deletion that stopped before its DRE has left for no lot.
    if (!fse_la && !regroup_fse.empty() && regroup_fse != "X") {
      partie_dre = true;  // the FSE has left for a lot: only the DRE goes
    } else {
      partie_fse = true;
      partie_dre = dre_la || regroup_dre.empty();
    }
  }

  // Each file goes only once its index reads as eliminated.
  if (partie_fse && fse_la) {
    if (!eliminer(hif, id, "FSE")) return 0;
    retirer(fse);
    if (Export_Actif("Export_FSE")) Export_AjouterLigne("FSE.par", id.c_str(), 'D', nullptr);
  }
  if (partie_dre && dre_la) {
    if (!eliminer(hif, id, "DRE")) return 0;
    retirer(dre);
    if (Export_Actif("Export_FSE")) Export_AjouterLigne("FSE.par", id.c_str(), 'E', nullptr);
  }
  if (partie_fse && partie_dre)
    retirer_fichiers_facture(base);
  else
    retirer(base + ".kob.bak");

  return conclure(fenetre, id, garde);
}

std::string repertoire_profil() { return thelvane::fse::repertoire_factures(); }

// 22: the current invoice, after confirmation; its cache entry follows what is left.
void commande_detruire_courante(int64_t fenetre, CodeCommande) {
  char id[10] = {};
  IdFactureCourante_Lire(id);
  const std::string dossier = repertoire_profil();
  if (Facture_ConfirmerSuppression(fenetre, id, dossier.c_str()) == 1) {
    if (Facture_Detruire(fenetre, id, dossier.c_str(), "hif", Chemin_ProfilPrincipal()) == 1) {
      Cache_SupprimerEntree(dossier.c_str(), id);
      const std::string hif = dossier + "/File" + id + ".hif";
      if (existe(hif)) Cache_AjouterEntree(dossier.c_str(), hif.c_str(), id);
    } else {
      KOB_Err_Message(fenetre, "Impossible de d\xE9truire cette FSE/DRE", "FSE/DRE inaccessible",
                      kDrapeauxErreur);
    }
  }
  TerminerFacture();
  Mode_KOB &= ~kBitSuppression;
}

// The invoice management's interaction bit: a host's letter '%' followed by 'D' posted the
// deletion, and that option letter still stands first in the parameter.
constexpr uint64_t kBitGestionFacture = 0x40000000;

// 124: the invoice whose identifier is the parameter ("%D<identifier>" from a host: the letter
// is not part of the identifier, or the host would be answered a success for an invoice that
// does not exist while its own stays).
void commande_detruire_numero(int64_t fenetre, CodeCommande) {
  std::string_view parametre(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  if ((Mode_KOB & kModeCommandeHote) != 0 && (Mode_KOB & kBitGestionFacture) != 0 &&
      !parametre.empty() && parametre.front() == 'D')
    parametre.remove_prefix(1);
  const std::string id(parametre.substr(0, 9));
  const std::string dossier = repertoire_profil();
  if (Facture_Detruire(fenetre, id.c_str(), dossier.c_str(), "hif", Chemin_ProfilPrincipal()) != 1)
    KOB_Err_Message(fenetre, "Impossible de d\xE9truire cette FSE", "Suppression de facture",
                    kDrapeauxErreur);
}

}  // namespace

int32_t Facture_Detruire(int64_t fenetre, const char* identifiant, const char* repertoire,
                         const char* sorte, const char* profil) {
  if (sorte == nullptr || repertoire == nullptr || identifiant == nullptr) return 0;
  const std::string_view s = sorte;
  if (s != "hif" && s != "fse" && s != "dre") return 0;
  const std::string id = identifiant;
  if (!identifiant_sur(id)) return 0;
  const char* p = profil != nullptr && *profil != '\0' ? profil : Chemin_ProfilPrincipal();

  Garde garde(repertoire, p);
  // Another station keeps the directory: nothing is touched.
  if (!garde.verrouille()) return 0;
  // The folder index keeps the invoice's dossier until the invoice is gone: a deletion refused
  // or left undone keeps it, so that the dossier cannot be billed a second time.
  const int32_t r = RepertoireExiste(repertoire) == 0 ? 1 : detruire(fenetre, id, repertoire, s, garde);
  if (r == 1 && s == "hif" && !existe(std::string(repertoire) + "/File" + id + ".hif"))
    ListeDossiers_Retirer(thelvane::fse::repertoire_factures().c_str(), id.c_str());
  return r;
}

int32_t Facture_ConfirmerSuppression(int64_t fenetre, const char* identifiant,
                                     const char* repertoire) {
  if (repertoire == nullptr || identifiant == nullptr || RepertoireExiste(repertoire) == 0) return 1;
  const std::string base = std::string(repertoire) + "/File" + identifiant;
  if (!existe(base + ".fse") && !existe(base + ".dre")) return 1;
  const std::string texte = "Voulez-vous supprimer la facture " + std::string(identifiant) + " ?";
  namespace c = thelvane::coquille;
  return Pont_BoiteMessage(fenetre, texte.c_str(), "Suppression de facture",
                           c::kBoiteQuestion | c::kBoiteOuiNon) == c::kReponseNon
             ? 0
             : 1;
}

namespace {

// 8124, 9124: the FSE or DRE part of the invoice whose identifier is the parameter, when marked
// for re-emission; the invoice's cache entry follows what is left.
template <const char* kSorte>
void commande_detruire_partie(int64_t fenetre, CodeCommande) {
  const std::string id(szParam_KOB, strnlen(szParam_KOB, 9));
  const std::string dossier = repertoire_profil();
  if (Facture_Detruire(fenetre, id.c_str(), dossier.c_str(), kSorte, Chemin_ProfilPrincipal()) !=
      1) {
    KOB_Err_Message(fenetre, "Impossible de d\xE9truire cette FSE", "Suppression de facture",
                    kDrapeauxErreur);
    return;
  }
  if (!identifiant_sur(id)) return;
  Cache_SupprimerEntree(dossier.c_str(), id.c_str());
  const std::string hif = dossier + "/File" + id + ".hif";
  if (existe(hif)) Cache_AjouterEntree(dossier.c_str(), hif.c_str(), id.c_str());
}
constexpr char kSorteFSE[] = "fse";
constexpr char kSorteDRE[] = "dre";

}  // namespace

void SuppressionFacture_Installer() {
  Commande_DefinirGestionnaire(22, commande_detruire_courante);
  Commande_DefinirGestionnaire(124, commande_detruire_numero);
  Commande_DefinirGestionnaire(8124, commande_detruire_partie<kSorteFSE>);
  Commande_DefinirGestionnaire(9124, commande_detruire_partie<kSorteDRE>);
}
