// Workstation invoices in the terminal: the load (305) with its images, the unload (306) with
// the reconciliation of the secured invoices, the erase and the clean-up of the images.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "cache_historique.h"
#include "calendrier.h"
#include "chargement_frameworks.h"
#include "coquille.h"
#include "cp1252.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "fichiers_facture.h"
#include "profils.h"
#include "ressources.h"
#include "tla_interne.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
using namespace tla;

namespace {

// The practitioner of the first never-loaded invoice met by a load, with its Luhn key.
std::string g_ps_defaut;

// Compares the last three characters only, in all lower or all upper case; other paths are handled
// as FSE by the callers.
bool est_dre(const std::string& chemin) {
  return chemin.size() >= 3 && (chemin.compare(chemin.size() - 3, 3, "dre") == 0 ||
                                chemin.compare(chemin.size() - 3, 3, "DRE") == 0);
}

// NumRP wins over NumPS. The result is empty when neither is set, and the callers then let the
// invoice through their practitioner filter.
std::string praticien_facture(const std::string& index, const std::string& id) {
  const std::string rp = cle_index(index, id, "NumRP");
  return rp.empty() ? cle_index(index, id, "NumPS") : rp;
}

// The section is the id on 9 digits. A null value serves to take a key out, which is how the TLA
// mark is cleared. The callers follow up with vider_index to push the change to disk.
void ecrire_index(const std::string& index, const std::string& id, const char* cle,
                  const char* valeur) {
  ecrire(id9(id).c_str(), cle, valeur, index.c_str());
}

// When true, both the load and the unload stop without a message. It needs an identity for the
// practitioner, a prescriber outside 21, and the test mode off.
bool regle_prescripteur() {
  return !identite_ps().empty() && prescripteur_hors_21() && ModeDebugTest() == 0;
}

// The ids of a host program's list, separated by '+', ',' or '-', on 9 digits. An id names a
// file of the invoice folder: only numbers are taken.
std::vector<std::string> ids_liste(const char* liste) {
  std::vector<std::string> ids;
  std::string courant;
  // The terminating zero closes the last id like a separator, so "12,7" gives "000000012" and
  // "000000007". An invalid piece is skipped and the rest of the list is still read.
  for (const char* p = liste;; ++p) {
    if (*p == '\0' || *p == '+' || *p == ',' || *p == '-') {
      if (id_valide(courant)) ids.push_back(id9(courant));
      courant.clear();
      if (*p == '\0') break;
    } else {
      courant += *p;
    }
  }
  return ids;
}

// Loads in two steps around the KOB call: TLA_PreparerChargementFactures builds the zone and marks
// the invoices "X", then TLA_EnregistrerImagesChargees stores the images returned and replaces "X"
// with the serial number of the terminal.
void charger_factures(int64_t fenetre) {
  if (!garde_carte(fenetre, "Chargement Factures en TLA")) return;
  if (regle_prescripteur()) return;
  ligne_etat(fenetre, "Chargement de Factures en TLA...");
  // The list starts after the first character of the host parameter, hence the minimum of 2
  // characters. A null list means the whole invoice folder.
  const char* liste =
      commande_hote() && std::strlen(szParam_KOB) >= 2 ? szParam_KOB + 1 : nullptr;
  char ressource[kTailleRessource] = {};
  char numero[16] = {};
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  const int32_t r = TLA_PreparerChargementFactures(TLA_CasOperations, fenetre, ressource, numero,
                                                   liste, &zone, &longueur);
  tracer("\nDLG Charger FacturesPdT (cas %u) = %X   (taille = %lu)",
         static_cast<unsigned>(TLA_CasOperations), static_cast<unsigned>(r),
         static_cast<unsigned long>(longueur));
  // An empty zone with r at 0 is not an error: no invoice passed the filters. The zone is released
  // in both cases, since the call to the terminal is not reached.
  if (r != 0 || zone == nullptr || longueur == 0) {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
    if (r != 0)
      ligne_erreur(fenetre, "Erreur chargement Factures");
    else
      ligne_etat(fenetre, std::string("Aucune Facture chargée en TLA"_w1252.c_str()));
    return;
  }
  tracer_texte("\nRessource : " + std::string(ressource));
  tracer_texte(std::string("\nNuméro fact. PS: "_w1252.c_str()) + numero);
  tracer_zone(zone, longueur);
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  const uint16_t s = Appel_KOB_ChargerFacturesPdT(ressource, numero, zone, longueur, &sortie,
                                                  &taille);
  tracer("\nCharger FacturesPdT = %X", s);
  if (s != 0) {
    ligne_erreur(fenetre, std::string("Erreur chargement Factures, vérifiez et recommencez"_w1252.c_str()));
    KOB_Err_Code(fenetre, s);
  } else {
    ligne_etat(fenetre, std::string("Factures chargées en TLA"_w1252.c_str()));
    TLA_EnregistrerImagesChargees(fenetre, sortie, taille);
  }
  Appel_KOB_LibererZoneMem(zone);
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
}

int32_t compter(const uint8_t* zone, uint64_t longueur, std::initializer_list<int32_t> groupes) {
  int32_t n = 0;
  for (int32_t g : groupes) n += occurrences(zone, longueur, g);
  return n;
}

// Sends the stored images to the terminal, gets the secured invoices back, writes them over the
// workstation's files, and only then erases the terminal. The order protects the invoices: until
// they are on disk, the terminal may be the only place holding their secured form.
void decharger_factures(int64_t fenetre) {
  if (regle_prescripteur()) return;
  const std::string titre = std::string("Déchargement Factures PdT du TLA"_w1252.c_str());
  if (!garde_carte(fenetre, titre)) return;
  EtatTLA& t = TLA_Etat;
  // One kind is enough to go on: the command stops only when the terminal holds neither FSE nor
  // DRE from the workstation.
  if (t.fse_pdt <= 0 && t.dre_pdt <= 0) return;
  ligne_etat(fenetre, std::string("Déchargement de Factures PdT du TLA..."_w1252.c_str()));
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  char numero[16] = {};
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  const int32_t r = TLA_PreparerDechargementFacturesPdT(
      TLA_CasOperations, fenetre, ressource_ps, ressource_lecteur, TLA_CodePorteurCPS, numero,
      &zone, &longueur);
  tracer("\nDLG Décharger FacturesPdT (cas %u) = %X"_w1252.c_str(),
         static_cast<unsigned>(TLA_CasOperations), static_cast<unsigned>(r));
  if (r != 0) {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
    ligne_erreur(fenetre, std::string("Erreur déchargement Factures PdT"_w1252.c_str()));
    return;
  }
  // No image matched this terminal and practitioner, so there is nothing to unload against and the
  // terminal is left as it is.
  if (zone == nullptr || longueur == 0) {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
    return;
  }
  // The holder code itself is never traced.
  tracer_texte("\nRessources : " + std::string(ressource_ps) + " / " + ressource_lecteur);
  tracer_texte(TLA_CodePorteurCPS[0] != '\0' ? "\nCode porteur : saisi"
                                             : "\nCode porteur : au lecteur");
  tracer_texte(std::string("\nNuméro fact. PS: "_w1252.c_str()) + numero);
  tracer_zone(zone, longueur);
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  const uint16_t s =
      Appel_KOB_DechargerFacturesPdT(ressource_ps, ressource_lecteur, TLA_CodePorteurCPS, numero,
                                     zone, longueur, &sortie, &taille);
  tracer("\nDecharger FacturesPdT = %X  (taille = %u)", s, static_cast<unsigned>(taille));
  // From here on both zones are live, so each exit must go through this; sortie may still be null.
  auto liberer = [&] {
    Appel_KOB_LibererZoneMem(zone);
    if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
  };
  if (s != 0) {
    ligne_erreur(fenetre, std::string("Erreur déchargement Factures PdT, vérifiez et recommencez"_w1252.c_str()));
    KOB_Err_Code(fenetre, s);
    liberer();
    return;
  }
  const bool vide = sortie == nullptr || taille == 0;
  // Invoices held but not secured: with 5 FSE, 2 secured and 1 partly secured, 5 - 2 - 1 leaves 2
  // waiting. They justify going on to the erase even when nothing came back. If nothing came back
  // and none is waiting, the erase is skipped.
  const bool en_attente = t.fse_pdt - t.fse_pdt_sec - t.fse_pdt_sec_part > 0 ||
                          t.dre_pdt - t.dre_pdt_sec - t.dre_pdt_sec_part > 0;
  const bool rapprocher = !vide || en_attente;
  const int32_t non_ecrites = rapprocher ? TLA_RapprocherFacturesPdT(fenetre, sortie, taille) : 0;
  journal(fenetre, std::string(">> Déchargement FSE PdT du TLA achevé"_w1252.c_str()));
  ligne_etat(fenetre, std::string("Factures PdT déchargées"_w1252.c_str()));
  if (rapprocher) {
    // The terminal is erased only when every secured invoice it holds came back and is on
    // disk: otherwise it keeps them and the next unload brings them again.
    const int32_t fse = compter(sortie, taille, {153, 154});
    const int32_t dre = compter(sortie, taille, {163, 164});
    // With 2 secured and 1 partly secured FSE, at least 3 must come back in groups 153 and 154; if
    // only 2 do, the erase is put off. FSE and DRE are checked apart, so a surplus of one cannot
    // hide a lack of the other.
    if (non_ecrites != 0 || fse < t.fse_pdt_sec + t.fse_pdt_sec_part ||
        dre < t.dre_pdt_sec + t.dre_pdt_sec_part) {
      ligne_erreur(fenetre, std::string("Effacement Factures PdT du TLA différé"_w1252.c_str()));
      erreur(fenetre,
             std::string("Des Factures sécurisées dans le TLA ne sont pas enregistrées sur le poste"_w1252.c_str()) +
                 std::string("\n-> le TLA n'est pas effacé, recommencez le déchargement"_w1252.c_str()),
             titre);
      t.identification_valide = 0;
      liberer();
      return;
    }
    ligne_etat(fenetre, "Effacement Factures PdT du TLA...");
    const uint16_t e =
        Appel_KOB_EffacerTLA(ressource_ps, ressource_lecteur, TLA_CodePorteurCPS, numero, "PDT");
    if (e != 0) {
      ligne_erreur(fenetre, "Erreur effacement Factures PdT");
      liberer();
      return;
    }
    // Counters and images change only once the erase has succeeded. After a failed erase they
    // still describe what the terminal holds, and the unload can be run again.
    t.fse_pdt = t.fse_pdt_sec = t.fse_pdt_sec_part = 0;
    t.dre_pdt = t.dre_pdt_sec = t.dre_pdt_sec_part = 0;
    TLA_EffacerImages();
    tracer("\nEffacer FacturesPdT = %X", 0u);
  }
  liberer();
}

}  // namespace

// Returns 0 with a zone that the caller must free, possibly of length zero, or 1 with *zone left
// null. Each accepted invoice becomes a group 152 (FSE) or 162 (DRE) holding its grouping data and
// then the bytes of its file.
int32_t TLA_PreparerChargementFactures(int32_t cas, int64_t fenetre, char* ressource,
                                       char* numero, const char* liste, uint8_t** zone,
                                       uint64_t* longueur) {
  *zone = nullptr;
  *longueur = 0;
  DefinirCasSimulation(cas);
  // Cleared so that the practitioner picked by an earlier load does not filter this one.
  g_ps_defaut.clear();
  ZoneExtensible z;
  if (!z.allouer(kTailleZone)) {
    erreur(fenetre, "Erreur allocation Lot", "Fonction Korum");
    return 1;
  }
  const std::string dossier = dossier_factures();
  std::vector<std::string> candidats;
  std::vector<std::string> ids;
  if (liste != nullptr) {
    ids = ids_liste(liste);
    // Both extensions are tried for an id, as an invoice may have an FSE, a DRE or both. Ids
    // without a file are passed over silently.
    for (const std::string& id : ids)
      for (const char* ext : {".fse", ".dre"}) {
        const std::string c = dossier + "/File" + id + ext;
        if (existe(c) && candidats.size() < kMaxFichiers) candidats.push_back(c);
      }
  } else {
    candidats = lister(dossier, ".fse", kMaxFichiers);
    // FSE files are listed first, and DRE files get only the places left under kMaxFichiers.
    for (const auto& c : lister(dossier, ".dre", kMaxFichiers - candidats.size()))
      candidats.push_back(c);
  }
  const std::string identite = identite_ps();
  bool dre = false;
  for (const std::string& chemin : candidats) {
    const std::string id = id_facture(chemin);
    const std::string index = chemin_index(chemin);
    const std::string type = cle_index(index, id, "Type");
    // Only a Type starting with T can be loaded. TLA_RapprocherFacturesPdT changes the Type when
    // an invoice comes back, which keeps it from being loaded again.
    if (type.empty() || type[0] != 'T') continue;
    const std::string praticien = praticien_facture(index, id);
    const std::string marque = cle_index(index, id, "TLA");
    std::string comparaison = identite;
    if (comparaison.empty()) {
      // Without an identity on the workstation, the first unmarked invoice naming a practitioner
      // sets the one for the whole load. "12345678" is stored with its key as 9 characters, and
      // the first 8 are compared with the invoices that follow, so one load does not mix
      // practitioners.
      if (g_ps_defaut.empty() && marque.empty() && !praticien.empty())
        g_ps_defaut = (praticien + CleLuhn_Calculer(praticien.c_str(), praticien.size()))
                          .substr(0, 9);
      comparaison = g_ps_defaut.substr(0, 8);
    }
    if (!praticien.empty() && praticien != comparaison) continue;
    // "X" means chosen for a load but not yet confirmed by the terminal, so it does not block. Any
    // other mark is the serial number of a terminal already holding the invoice, and loading it
    // again could give two diverging copies.
    if (!marque.empty() && marque != "X") {
      TLA_Etat.identification_valide = 0;
      erreur(fenetre,
             "Factures " + id + std::string(" déjà chargée dans le TLA "_w1252.c_str()) + marque +
                 std::string(" -> chargement de cette Facture abandonné"_w1252.c_str()),
             "Erreur de chargement Factures PdT dans le TLA ");
      continue;
    }
    const bool est_une_dre = est_dre(chemin);
    const std::string regroupement =
        cle_index(index, id, est_une_dre ? "RegroupDRE" : "RegroupFSE");
    // Without its grouping data the invoice cannot form a group, so it is passed over with no
    // message and no mark.
    if (regroupement.empty()) continue;
    const auto octets = lire_fichier(chemin);
    if (!octets) continue;
    // An invoice that cannot be placed in the zone is refused whole, and stays unloaded.
    if (!z.ajouter(est_une_dre ? 162 : 152, {regroupement, *octets})) {
      erreur(fenetre,
             "Facture " + id + " trop volumineuse pour le chargement" +
                 std::string(" -> chargement de cette Facture abandonné"_w1252.c_str()),
             "Erreur de chargement Factures PdT dans le TLA ");
      continue;
    }
    // The mark is set only once the invoice is in the zone, and flushed at once.
    // TLA_EnregistrerImagesChargees later requires this "X" before it writes the serial number.
    ecrire_index(index, id, "TLA", "X");
    vider_index(index);
    dre = dre || est_une_dre;
  }
  // One DRE is enough to refuse the whole load for this version of the terminal. The test needs
  // the loop to be over, and *zone is still null, so the caller has nothing to free.
  if (dre && std::strcmp(TLA_Etat.version, "131") == 0) {
    erreur(fenetre, "Le TLA n'est capable pas du traitement des DRE", "Erreur utilisateur");
    return 1;
  }
  if (std::strcmp(TLA_Etat.version, "131") == 0)
    avertissement(fenetre, std::string("Certaines données confidentielles ne sont pas chiffrées dans la FSE"_w1252.c_str()),
                  "Avertissement");
  lire_ressource_lecteur(ressource);
  std::string n = numero_facturation();
  // The fallback already carries its key and has at most 9 characters, which is what the copy
  // below keeps.
  if (n.empty()) n = g_ps_defaut;
  std::snprintf(numero, 10, "%s", n.c_str());
  *longueur = z.utilise();
  *zone = z.ceder();
  return 0;
}

// Returns 1 when all the images were stored and marked, 0 otherwise: the opposite of the functions
// that prepare a zone. One failure does not stop the remaining images. In groups 156 and 166,
// field 1 is the image and field 3 the invoice id.
int32_t TLA_EnregistrerImagesChargees(int64_t, const uint8_t* zone, uint64_t longueur) {
  const std::string dossier = dossier_factures();
  if (!existe(dossier)) return 0;
  bool tout = true;
  for (const auto& [g, ext] : {std::pair{156, ".fse"}, std::pair{166, ".dre"}}) {
    const int32_t n = occurrences(zone, longueur, g);
    for (int32_t o = 1; o <= n; ++o) {
      const std::string brut = champ(zone, longueur, g, o, 3).value_or("");
      // The id names a file: only digits are taken from the terminal.
      if (!id_valide(brut)) {
        tout = false;
        continue;
      }
      const std::string id = id9(brut);
      // Id "12" in group 156 leads to File000000012.fse, and the image sits beside it as
      // File000000012.fse.img. The unload finds the invoice again by removing those last 4
      // characters.
      const std::string chemin = dossier + "/File" + id + ext;
      const std::string index = chemin_index(chemin);
      // The image first: an invoice marked as in the terminal always has its image.
      if (!ecrire_fichier_sur(chemin + ".img", champ(zone, longueur, g, o, 1).value_or(""))) {
        tout = false;
        continue;
      }
      // Only an invoice that the load marked "X" takes the serial number. With another mark the
      // index is left alone and the result becomes 0, although the image is already written.
      if (cle_index(index, id, "TLA") == "X") {
        ecrire_index(index, id, "TLA", TLA_Etat.serie);
        vider_index(index);
      } else {
        tout = false;
      }
      tracer_texte("\n\nEcriture de l'image: " + chemin);
    }
  }
  return tout ? 1 : 0;
}

// Builds the zone from the .img files, not from the invoices themselves. Each becomes a group 156
// or 166 with image, grouping data and id, the places where TLA_EnregistrerImagesChargees read the
// image and the id. The caller frees *zone when it is not null.
int32_t TLA_PreparerDechargementFacturesPdT(int32_t cas, int64_t fenetre, char* ressource_ps,
                                            char* ressource_lecteur, char* code, char* numero,
                                            uint8_t** zone, uint64_t* longueur) {
  *zone = nullptr;
  *longueur = 0;
  DefinirCasSimulation(cas);
  if (std::strcmp(TLA_Etat.version, "131") == 0 &&
      BoiteMessage(fenetre,
                   "Les FSE en mode déconnecté doivent avoir toutes été certifiées. Voulez-vous "
                   "continuer ?"_w1252.c_str(),
                   "Déchargement FSE PdT - Avertissement"_w1252.c_str(), 0x30) != 2)
    return 1;
  ZoneExtensible z;
  if (!z.allouer(kTailleZone)) {
    erreur(fenetre, "Erreur allocation Lot", "Fonction Korum");
    return 1;
  }
  std::string comparaison = identite_ps();
  // The number held by the terminal is cut to 8 characters, the length compared with the
  // practitioner in the index.
  if (comparaison.empty()) comparaison = std::string(TLA_Etat.ps_terminal).substr(0, 8);
  for (const std::string& image : lister(dossier_factures(), ".img", kMaxFichiers)) {
    const std::string chemin = image.substr(0, image.size() - 4);
    const std::string index = chemin_index(chemin);
    const std::string id = id_facture(chemin);
    const std::string praticien = praticien_facture(index, id);
    if (!praticien.empty() && praticien != comparaison) continue;
    const std::string marque = cle_index(index, id, "TLA");
    // An image without a mark is kept, while one marked for another terminal, or still at "X", is
    // left out.
    if (!marque.empty() && marque != TLA_Etat.serie) continue;
    const bool est_une_dre = est_dre(chemin);
    const std::string regroupement =
        cle_index(index, id, est_une_dre ? "RegroupDRE" : "RegroupFSE");
    if (regroupement.empty()) continue;
    const auto octets = lire_fichier(image);
    if (!octets) continue;
    // An image that does not fit is reported and left out, and the loop goes on with the others.
    if (!z.ajouter(est_une_dre ? 166 : 156, {*octets, regroupement, id9(id)}))
      erreur(fenetre,
             "Facture " + id + std::string(" trop volumineuse pour le déchargement"_w1252.c_str()) +
                 " -> elle reste dans le TLA",
             std::string("Erreur de déchargement Factures PdT du TLA"_w1252.c_str()));
  }
  lire_ressource_ps(ressource_ps);
  lire_ressource_lecteur(ressource_lecteur);
  preparer_code_porteur(fenetre, code, false);
  std::string n = numero_facturation();
  if (n.empty()) n = TLA_Etat.ps_terminal;
  std::snprintf(numero, 10, "%s", n.c_str());
  *longueur = z.utilise();
  *zone = z.ceder();
  return 0;
}

// Returns how many invoices could not be recorded; decharger_factures erases the terminal only if
// this is 0. Field 1 holds the invoice, field 2 its grouping data and field 4 its id. A failed
// invoice is counted and the next ones are still handled, so that as many as possible reach the
// disk.
int32_t TLA_RapprocherFacturesPdT(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  const std::string dossier = dossier_factures();
  if (zone == nullptr || longueur == 0 || !existe(dossier)) return 0;
  int32_t non_ecrites = 0;
  const std::string serie = TLA_Etat.serie;
  for (const int32_t g : {153, 163, 154, 164}) {
    const bool fse = g == 153 || g == 154;
    const int32_t n = occurrences(zone, longueur, g);
    for (int32_t o = 1; o <= n; ++o) {
      const std::string brut = champ(zone, longueur, g, o, 4).value_or("");
      if (!id_valide(brut)) {
        erreur(fenetre, "FSE " + brut + " : numéro de facture invalide"_w1252.c_str(),
               "Erreur de rapprochement FSE PdT déchargée du TLA "_w1252.c_str() + serie);
        ++non_ecrites;
        continue;
      }
      const std::string id = id9(brut);
      const std::string chemin = dossier + "/File" + id + (fse ? ".fse" : ".dre");
      const std::string index = chemin_index(chemin);
      const std::string marque = cle_index(index, id, "TLA");
      // The index says another terminal holds this invoice, so the file on disk is not
      // overwritten. An empty mark is accepted, which lets an invoice already brought back be
      // written again by a repeated unload.
      if (!marque.empty() && marque != serie) {
        TLA_Etat.identification_valide = 0;
        erreur(fenetre,
               "FSE " + id + std::string(" déjà chargée dans le TLA "_w1252.c_str()) + marque +
                   std::string(" -> déchargement de cette FSE abandonné"_w1252.c_str()),
               std::string("Erreur de rapprochement FSE PdT déchargée du TLA "_w1252.c_str()) + serie);
        ++non_ecrites;
        continue;
      }
      const std::string octets = champ(zone, longueur, g, o, 1).value_or("");
      // The invoice reaches the disk whole before its index says it came back.
      if (!ecrire_fichier_sur(chemin, octets)) {
        erreur(fenetre, "Ecriture de la Facture " + id + " impossible",
               std::string("Erreur de rapprochement FSE PdT déchargée du TLA "_w1252.c_str()) + serie);
        ++non_ecrites;
        continue;
      }
      const std::string regroupement = champ(zone, longueur, g, o, 2).value_or("").substr(0, 75);
      // The index names the patient: for its owner only, as the invoice is.
      Ini_EcrirePrive(index.c_str());
      ecrire_index(index, id, fse ? "RegroupFSE" : "RegroupDRE", regroupement.c_str());
      // Groups 154 and 164 give DESYNCHRO, 153 and 163 give KORUM. Neither starts with T, so the
      // load and TLA_EffacerImages both pass over the invoice from now on.
      ecrire_index(index, id, "Type", g == 154 || g == 164 ? "DESYNCHRO" : "KORUM");
      ecrire_index(index, id, "TLA", nullptr);
      FichiersFacture_EcrireEmpreinte(index, id, fse, octets);
      // If the index does not reach the disk, the invoice counts as not recorded even though its
      // file is written. Its image stays, and the terminal is not erased.
      if (!vider_index(index)) {
        ++non_ecrites;
        continue;
      }
      Ini_EcrirePrive(index.c_str(), false);
      Cache_MettreAJourEntree(dossier.c_str(), index.c_str(), id.c_str());
      tracer_texte("\n\nRemplacement de: " + chemin);
      // Removed last, once file and index are both written: without its image the invoice is no
      // longer part of the next unload.
      std::remove((chemin + ".img").c_str());
    }
  }
  return non_ecrites;
}

// Run after the terminal has been erased, for the images that the reconciliation did not remove,
// such as those of invoices never secured. Their Type still starts with T, so once the mark is
// gone they can be loaded again.
void TLA_EffacerImages() {
  std::string comparaison = identite_ps();
  if (comparaison.empty()) comparaison = std::string(TLA_Etat.ps_terminal).substr(0, 8);
  for (const std::string& image : lister(dossier_factures(), ".img", kMaxFichiers)) {
    const std::string chemin = image.substr(0, image.size() - 4);
    const std::string index = chemin_index(chemin);
    const std::string id = id_facture(chemin);
    const std::string type = cle_index(index, id, "Type");
    if (type.empty() || type[0] != 'T') continue;
    const std::string praticien = praticien_facture(index, id);
    if (!praticien.empty() && praticien != comparaison) continue;
    const std::string marque = cle_index(index, id, "TLA");
    // This terminal's mark is cleared before the image goes, so no invoice stays marked as loaded
    // without its image. With no mark, only the image is removed. With "X" or another serial
    // number, both are kept.
    if (!marque.empty() && marque == TLA_Etat.serie) {
      ecrire_index(index, id, "TLA", nullptr);
      vider_index(index);
    } else if (!marque.empty()) {
      continue;
    }
    std::remove(image.c_str());
    tracer_texte("\n\nEffacement de l'image: " + image);
  }
}

// Entry point for the invoice commands; the other codes pass on to TLA_CommandeDechargement, which
// sorts them further.
void TLA_CommandeFactures(int64_t fenetre, CodeCommande code) {
  switch (code) {
    case 305: charger_factures(fenetre); break;
    case 306: decharger_factures(fenetre); break;
    default: TLA_CommandeDechargement(fenetre, code); break;
  }
}
