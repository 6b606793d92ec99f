/*
 * Names, reads and writes the files of the attachment directory, and runs operations over all the
 * attachments of a batch. The batch operations scan the header "E-<batch>.xml", turn its links
 * into attachment numbers, and then work on each attachment's history, cache entry, export line or
 * scan. External links need a second lookup, since the number wanted is in the linked attachment's
 * history. The header scan passes its results through one global pointer, so scans must not
 * overlap. Dissolving a batch also switches the current invoice workspace, and the main one has to
 * be selected again afterwards.
 */
#include "modele_pj.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "chaines.h"
#include "chemins.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "etats.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "jour_de_travail.h"
#include "pieces_jointes_historique.h"
#include "profils.h"
#include "services_installables.h"
#include "xml.h"

namespace thelvane::scor {

namespace {

constexpr char kSectionCompteur[] = "KORUM-Orbile";
constexpr char kCleCompteur[] = "Numero_PJ";
constexpr char kNumeroZero[] = "000000000";
// The largest number that nine digits hold; the counter starts again at 1 after it.
constexpr uint64_t kNumeroMax = 999999999;

std::string dans_repertoire(std::string_view nom) {
  std::string chemin = repertoire_pj();
  chemin += '/';
  chemin += nom;
  return chemin;
}

bool oui(const char* cle, bool defaut, const char* profil) {
  return Ini_LireOuiNon("SCOR", cle, defaut ? 1 : 0, profil) == 1;
}

int32_t entier(const char* cle, int32_t defaut, const char* profil) {
  return static_cast<int32_t>(GetPrivateProfileInt("SCOR", cle, defaut, profil));
}

// What a batch header's scan names for the batch-wide operations: per Document, its first
// Lien|Adresse, and the values of its Lien|Identification and LienExterne|Identification.
struct DocumentLot {
  std::string adresse;
  // Marks that the first address has been taken. A Document holds several links, and only the
  // first address, such as "D-001.pkcs7", is used to tell its dossier; those of the scans that
  // follow are ignored.
  bool adresse_vue = false;
  std::vector<std::string> liens, externes;
};
struct ParcoursEntete {
  std::vector<std::string> pile;  // the open elements, the root first
  std::vector<DocumentLot> documents;
};
// The scanner takes plain function handlers and runs one scan at a time: the scan in progress.
ParcoursEntete* g_parcours = nullptr;

// The sizes are compared first, which keeps std::equal from reading past the end of the shorter
// path. The match is on the full path from the root, not on its last elements.
bool pile_egale(const std::vector<std::string>& pile, std::initializer_list<std::string_view> c) {
  return pile.size() == c.size() && std::equal(pile.begin(), pile.end(), c.begin());
}

// Keeps the stack of open elements in step with the scan, so that texte_entete can tell where a
// text stands from the stack alone.
int balise_entete(int debut, const char* nom, uint16_t longueur, const char*, uint16_t) {
  ParcoursEntete& p = *g_parcours;
  if (debut == 0) {
    // A closing tag too many finds the stack empty and is ignored, since popping an empty vector
    // is undefined.
    if (!p.pile.empty()) p.pile.pop_back();
    return 0;
  }
  p.pile.emplace_back(nom, longueur);
  // Only a Document directly under the root Entete begins a new entry; an element of that name
  // deeper down does not.
  if (pile_egale(p.pile, {"Entete", "Document"})) p.documents.emplace_back();
  return 0;
}

int texte_entete(const char* texte, uint32_t longueur) {
  ParcoursEntete& p = *g_parcours;
  // The three paths looked for are all four elements deep, so other depths are left early. The
  // test on documents protects back(), which needs at least one entry.
  if (p.documents.empty() || p.pile.size() != 4) return 0;
  DocumentLot& d = p.documents.back();
  const std::string valeur(texte, longueur);
  if (pile_egale(p.pile, {"Entete", "Document", "Lien", "Adresse"}) && !d.adresse_vue) {
    d.adresse = valeur;
    d.adresse_vue = true;
  } else if (pile_egale(p.pile, {"Entete", "Document", "Lien", "Identification"})) {
    d.liens.push_back(valeur);
  } else if (pile_egale(p.pile, {"Entete", "Document", "LienExterne", "Identification"})) {
    d.externes.push_back(valeur);
  }
  return 0;
}

// The Documents of a header, in order (none when it cannot be read).
std::vector<DocumentLot> documents_du_lot(const char* entete) {
  // The handlers use g_parcours without testing it, so it must point to this call's local state
  // for the whole scan. It is cleared before that state goes out of scope.
  if (entete == nullptr) return {};
  ParcoursEntete parcours;
  g_parcours = &parcours;
  ParcourirFichierXML(entete, 0, balise_entete, texte_entete);
  g_parcours = nullptr;
  // A member of a local object is not moved on return by itself, so std::move is what avoids
  // copying the list.
  return std::move(parcours.documents);
}

// The attachment number that ends an identification: its last "."-separated field, 9
// characters at most.
std::string numero_final(std::string_view identification) {
  // "1.2.250.1.000000011" gives "000000011". Without a point the whole text is the field, and a
  // point at the very end gives an empty number.
  const std::size_t point = identification.rfind('.');
  const std::string_view champ =
      point == std::string_view::npos ? identification : identification.substr(point + 1);
  return std::string(champ.substr(0, kChiffresNumeroPJ));
}

// An empty dossier takes every Document, even one without an address. Otherwise the three
// characters after the first two decide: "D-001.pkcs7" gives "001". The length test comes first
// because substr throws when its start is past the end.
bool dossier_choisi(const DocumentLot& d, std::string_view dossier) {
  return dossier.empty() ||
         (d.adresse.size() >= 5 && std::string_view(d.adresse).substr(2, 3) == dossier);
}

// The two kinds are kept apart because dissolving a batch makes placeholders for the external ones
// only.
struct PiecesLot {
  std::vector<std::string> liens, externes;
};

PiecesLot pieces(const char* entete, std::string_view dossier) {
  PiecesLot r;
  const std::vector<DocumentLot> documents = documents_du_lot(entete);
  for (const DocumentLot& d : documents) {
    if (!dossier_choisi(d, dossier)) continue;
    for (const std::string& l : d.liens) r.liens.push_back(numero_final(l));
  }
  for (const DocumentLot& d : documents) {
    if (!dossier_choisi(d, dossier)) continue;
    for (const std::string& l : d.externes) {
      const std::string lie = numero_final(l);
      // The external link identifies an attachment that is not of this batch; the one that is of
      // the batch is named by that attachment's PJExterne key. In a link to 000000005 whose
      // history has PJExterne=000000031, the result is 000000031.
      r.externes.push_back(lire_historique(chemin_historique(lie), lie, kClePJExterne, 10));
    }
  }
  return r;
}

// Stands in until a document writer is installed. It reports the service as unavailable and
// answers 0, and the dissolution goes on with the next attachment.
int32_t document_repli(const char*) {
  Service_NonDisponible("LotPJ.SCANORDO_Ecrire");
  return 0;
}

// A static inside a function is built at its first use, so code that runs during the
// initialization of other source files can already call it.
auto& ecrivain_document() {
  static thelvane::runtime::ServiceInstallable<EcrivainDocumentPJ> s{"LotPJ", "SCANORDO_Ecrire",
                                                                      document_repli};
  return s;
}
// Builds the service object during static initialization, even if nothing ever asks for the
// writer.
[[maybe_unused]] const bool inscrit = (ecrivain_document(), true);

}  // namespace

// The external ones are appended after the scan links of all the Documents chosen, so the order is
// not that of the header.
std::vector<std::string> pieces_du_lot(const char* entete, std::string_view dossier) {
  PiecesLot p = pieces(entete, dossier);
  p.liens.insert(p.liens.end(), p.externes.begin(), p.externes.end());
  return std::move(p.liens);
}

// The attachment directory is the runtime's rule (it is also read below the attachments, by the
// invoice histories' paper marking and purge).
std::string repertoire_pj() { return Chemin_RepertoirePJ(); }

std::string chemin_pj(std::string_view nom) { return dans_repertoire(nom); }

// No slash is added: the backup directory stands beside the attachment directory, with "bak" at
// the end of its name.
std::string repertoire_pj_sauvegarde() { return repertoire_pj() + "bak"; }

// Exactly nine ASCII digits; the direct comparison depends on no locale and accepts any char
// value, unlike isdigit with a negative one.
bool numero_pj_valide(std::string_view numero) {
  return numero.size() == kChiffresNumeroPJ &&
         std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string chemin_scan(std::string_view n) {
  return dans_repertoire("P-" + std::string(n) + ".pdf");
}
// The scan carries this name while it is in a batch; LotPJ_Restaurer renames it to chemin_scan.
// Both names must stay in the same directory for that rename to be enough.
std::string chemin_scan_en_lot(std::string_view n) {
  return dans_repertoire("P-" + std::string(n) + ".pd_");
}
std::string chemin_historique(std::string_view n) {
  return dans_repertoire("P-" + std::string(n) + ".his");
}
std::string chemin_document(std::string_view n) {
  return dans_repertoire("D-" + std::string(n) + ".xml");
}
std::string chemin_entete_lot(std::string_view lot) {
  return dans_repertoire("E-" + std::string(lot) + ".xml");
}
std::string chemin_archive_lot(std::string_view lot) {
  return dans_repertoire(std::string(lot) + ".zip");
}

bool ecrire_fichier_pj(const std::string& chemin, std::string_view contenu) {
  namespace p = thelvane::plateforme;
  return p::remplacer_fichier(chemin, contenu, p::mode_sous_masque(0600), true) ==
         p::EchecRemplacement::aucun;
}

// The keys are written one by one in the order given, and the first failure stops the rest: those
// already written stay. A key without a value is passed as null, which removes it from the
// history.
bool ecrire_historique(const std::string& historique, std::string_view numero,
                       std::initializer_list<ClePJ> cles) {
  const std::string section(numero);
  // Made private before its first key: the engine keeps a file's mode on every rewrite.
  if (FichierExiste(historique.c_str()) == 0) Ini_PreparerFichierPrive(historique.c_str());
  for (const ClePJ& c : cles) {
    const char* valeur = c.valeur ? c.valeur->c_str() : nullptr;
    if (Ini_EcrireClesSynchronise(historique.c_str(), {{section.c_str(), c.cle, valeur}}) == 0)
      return false;
  }
  return true;
}

bool ecrire_historique_pj(std::string_view numero, std::initializer_list<ClePJ> cles) {
  return ecrire_historique(chemin_historique(numero), numero, cles);
}

// A missing file, section or key reads as an empty string, so callers cannot tell it from an empty
// value.
std::string lire_historique(const std::string& historique, std::string_view numero,
                            const char* cle, uint32_t taille) {
  const std::string section(numero);
  return Ini_LireCle(section.c_str(), cle, "", historique.c_str(), taille);
}

std::string horodatage_creation() {
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMMSS(maintenant);
  return maintenant;
}

// With a working day set, the time is always "0000": 16/12/25 gives "202512160000". Otherwise the
// clock gives the same twelve-character form with the real hour and minute.
std::string horodatage_envoi() {
  if (!Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 16)
           .empty())
    return thelvane::runtime::jour_de_travail(
               thelvane::runtime::DateDuJourIllisible::aujourdhui) +
           "0000";
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMM(maintenant);
  return maintenant;
}

void exporter_pj(std::string_view numero, char code, const char* extra) {
  if (!Export_Actif("Export_PJ")) return;
  // A string_view need not end in a zero, which the C interface needs, hence the copy.
  const std::string n(numero);
  Export_AjouterLigne(kFichierExportPJ, n.c_str(), code, extra);
}

// The profile is read again at each call, so a caller gets one consistent set of values only by
// keeping the structure returned. The second argument of each read is the default for an absent
// key.
ReglagesSCOR lire_reglages_scor() {
  const char* profil = Chemin_ProfilPrincipal();
  ReglagesSCOR r;
  r.automatique = oui("Automatique", false, profil);
  r.automatique_complet = oui("Automatique_complet", false, profil);
  r.controle_visuel = oui("Controle_visuel", true, profil);
  r.adapte_version_pdf = oui("Adapte_version_PDF", false, profil);
  r.teste_version_pdf = oui("Teste_version_PDF", true, profil);
  // Only this size is brought into a range: 1500 becomes 999 and -5 becomes 0. The other sizes are
  // taken as the profile gives them.
  r.taille_max_pj_ko = std::clamp(entier("TailleMaxPJ", 250, profil), 0, 999);
  r.type_pj = Ini_LireCle("SCOR", "TypePJ", "", profil, 5);
  r.taille_max_lot_ko = entier("TailleMaxLotPJ", 4096, profil);
  r.formatage_lots_taille = entier("Formatage_lots_taille", 4096, profil);
  r.envoyer_sans_arl = oui("Envoyer_sans_ARL", false, profil);
  r.envoyer_sans_arl_outrepasse = oui("Envoyer_sans_ARL_special_outrepasse", false, profil);
  r.domaine = Ini_LireCle("SCOR", "Domaine", kDomaineSCORDefaut, profil, 256);
  r.arl_absent = oui("ARL_absent", false, profil);
  r.envoi_direct = oui("Envoi_direct", false, profil);
  r.taille_max_cdrom_ko = GetPrivateProfileInt("SCOR", "TailleMaxCDROM", 716800, profil);
  return r;
}

}  // namespace thelvane::scor

namespace scor = thelvane::scor;

// A null name gives the directory's path with its final slash. A null buffer or a size of 0 leaves
// everything untouched.
void RepertoirePJ_Chemin(const char* nom, char* chemin, std::size_t taille) {
  if (chemin == nullptr || taille == 0) return;
  const std::string c = scor::chemin_pj(nom != nullptr ? nom : "");
  Chaine_CopierZ(chemin, taille, c.data(), c.size());
}

// The buffer must hold kTailleNumeroPJ characters, as the size is not passed. A counter not yet
// written reads as 000000000, so the first number taken is 000000001.
void Compteur_PJ_Lire(char* numero) {
  if (numero == nullptr) return;
  const std::string fichier = scor::chemin_pj(scor::kFichierCompteurPJ);
  const std::string n = Ini_LireCle(scor::kSectionCompteur, scor::kCleCompteur, scor::kNumeroZero,
                                    fichier.c_str(), scor::kTailleNumeroPJ);
  Chaine_CopierZ(numero, scor::kTailleNumeroPJ, n.data(), n.size());
}

void Compteur_PJ_Suivant(char* numero) {
  if (numero == nullptr) return;
  // The leading digits, as a number; anything that is none counts as 0.
  uint64_t dernier = 0;
  // The loop stops as soon as the value passes the maximum, so a long run of digits cannot
  // overflow the 64 bits.
  for (const char* c = numero; *c >= '0' && *c <= '9' && dernier <= scor::kNumeroMax; ++c)
    dernier = dernier * 10 + static_cast<uint64_t>(*c - '0');
  // "000000041" gives 42, and "999999999" gives 1. Text without leading digits counts as 0 and
  // also gives 1, so 000000000 is never handed out.
  const uint64_t suivant = dernier >= scor::kNumeroMax ? 1 : dernier + 1;
  std::snprintf(numero, scor::kTailleNumeroPJ, "%09llu", static_cast<unsigned long long>(suivant));
}

// Reads the last number, advances it and stores it; 0 is answered only when it was stored. After a
// 1 the buffer may already hold the next number, but it must not be used: the counter did not
// move, and a later call could give the same one.
int32_t Compteur_PJ_Prendre(char* numero) {
  if (numero == nullptr) return 1;
  Compteur_PJ_Lire(numero);
  Compteur_PJ_Suivant(numero);
  const std::string fichier = scor::chemin_pj(scor::kFichierCompteurPJ);
  return Ini_EcrireClesSynchronise(fichier.c_str(),
                                   {{scor::kSectionCompteur, scor::kCleCompteur, numero}}) == 1
             ? 0
             : 1;
}

namespace {

// Every attachment of the batch (or of one dossier of it) gets the key, and its cache entry.
int32_t ecrire_cle(const char* entete, std::string_view dossier, const char* cle,
                   const char* valeur) {
  if (cle == nullptr) return 0;
  try {
    const std::string repertoire = scor::repertoire_pj();
    for (const std::string& n : scor::pieces_du_lot(entete, dossier)) {
      const std::string his = scor::chemin_historique(n);
      std::optional<std::string> v;
      // A null value leaves the optional empty, which ecrire_historique turns into the removal of
      // the key.
      if (valeur != nullptr) v = valeur;
      // The history must be written before the cache entry is replaced, because the new entry is
      // made from the history file and would otherwise show the former state.
      scor::ecrire_historique(his, n, {{cle, v}});
      CacheHistoriquePJ_RemplacerEntree(repertoire.c_str(), his.c_str(), n.c_str());
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// Unlike exporter_pj, this does not consult the Export_PJ switch; it writes to whatever file name
// it is given.
int32_t exporter(const char* entete, std::string_view dossier, const char* fichier, char code,
                 const char* extra) {
  if (fichier == nullptr) return 0;
  try {
    for (const std::string& n : scor::pieces_du_lot(entete, dossier))
      Export_AjouterLigne(fichier, n.c_str(), code, extra);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// A null dossier becomes an empty one, which selects the whole batch. The functions for one
// dossier therefore cover every dossier when they are given null.
std::string_view texte(const char* t) { return t != nullptr ? t : ""; }

}  // namespace

int32_t LotPJ_EcrireCle(const char* entete, const char* cle, const char* valeur) {
  return ecrire_cle(entete, {}, cle, valeur);
}

int32_t LotPJ_EcrireCleDossier(const char* entete, const char* dossier, const char* cle,
                               const char* valeur) {
  return ecrire_cle(entete, texte(dossier), cle, valeur);
}

int32_t LotPJ_Exporter(const char* entete, const char* fichier, char code, const char* extra) {
  return exporter(entete, {}, fichier, code, extra);
}

int32_t LotPJ_ExporterDossier(const char* entete, const char* dossier, const char* fichier,
                              char code, const char* extra) {
  return exporter(entete, texte(dossier), fichier, code, extra);
}

int32_t LotPJ_DejaReemis(const char* entete) {
  try {
    for (const std::string& n : scor::pieces_du_lot(entete)) {
      // The size of 2 leaves room for one character and the final zero, enough for the test on the
      // first letter. Without the key the default "N" counts as not sent again.
      std::string v = Ini_LireCle(n.c_str(), scor::kCleReemission, "N",
                                  scor::chemin_historique(n).c_str(), 2);
      if (!v.empty() && (v[0] == 'O' || v[0] == 'o')) return 1;
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// The order matters: placeholders are made under the in-batch name first, so that one loop can
// rename them together with the real scans, and documents are written only once the scans have
// their names back.
int32_t LotPJ_Restaurer(const char* entete) {
  try {
    const scor::PiecesLot p = scor::pieces(entete, {});
    for (const std::string& n : p.externes) {
      // The external link's placeholder went into the batch as an empty scan.
      const std::string en_lot = scor::chemin_scan_en_lot(n);
      // A file already there under the in-batch name is kept, not emptied.
      if (FichierExiste(en_lot.c_str()) == 0) scor::ecrire_fichier_pj(en_lot, {});
    }
    std::vector<std::string> toutes = p.liens;
    toutes.insert(toutes.end(), p.externes.begin(), p.externes.end());
    for (const std::string& n : toutes)
      std::rename(scor::chemin_scan_en_lot(n).c_str(), scor::chemin_scan(n).c_str());
    const std::string factures = thelvane::fse::repertoire_factures();
    for (const std::string& n : toutes) {
      const std::string facture =
          scor::lire_historique(scor::chemin_historique(n), n, scor::kCleFacture, 10);
      // The invoice image is read into the secondary workspace so that the invoice in the main one
      // is not overwritten. The writer is called before switching back because it takes the
      // invoice from the current workspace.
      ZonesFacture_SelectionnerSecondaires();
      // An attachment whose invoice has no readable image gets no document, but its scan has been
      // renamed all the same.
      if (FichierInf_Lire(factures.c_str(), facture.c_str()) == 1)
        scor::ecrivain_document().en_place()(n.c_str());
      ZonesFacture_SelectionnerPrincipales();
    }
  } catch (const std::bad_alloc&) {
    // Memory may run out while the secondary workspace is current; without this the caller would
    // go on working in it.
    ZonesFacture_SelectionnerPrincipales();
  }
  return 0;
}

// Hands back what the installation returns, which a caller keeps to put the former writer in place
// again, as the tests do.
EcrivainDocumentPJ LotPJ_DefinirEcrivainDocument(EcrivainDocumentPJ ecrivain) {
  return scor::ecrivain_document().installer(ecrivain);
}
