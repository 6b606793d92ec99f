/*
 * Turns the scans waiting in the attachments directory into encrypted, zipped batches with an XML
 * header, and copies each finished archive into the B2 directory with a descriptor. `former` lists
 * and sorts the scans, then walks them once, closing the current batch when the FSE lot changes or
 * the size limit would be passed. `eligibilite` decides whether a scan can leave yet, `ajouter`
 * encrypts and archives it, and `cloturer` seals the batch and calls `LotPJ_CreerFichierB2`. The
 * `Lot` object carries the open batch between these steps, while `run()` remembers the B2 files
 * already made so that a later batch can refresh them. A failure in adding or closing ends the
 * run, and `dissoudre` undoes the batch in progress.
 */
#include "formation_lots_pj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "amc_determination.h"
#include "archives.h"
#include "chemins.h"
#include "commande.h"
#include "compteurs.h"
#include "documents_scor.h"
#include "dossiers.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "index_lots.h"
#include "journal.h"
#include "modele_pj.h"
#include "pieces_jointes_historique.h"
#include "profils.h"
#include "qelcrypt.h"
#include "tables_tab.h"
#include "tris.h"

namespace scor = thelvane::scor;
namespace fse = thelvane::fse;

namespace {

constexpr int32_t kErreur = 8;  // error icon of a report
constexpr char kModule[] = "SCOR/scanordo";
constexpr std::size_t kTailleNomCertificat = 64;

const char* profil() { return Chemin_ProfilPrincipal(); }
// A missing key reads as an empty string, which callers test as "not set". With no `fichier`, the
// main profile is read.
std::string lire(const char* section, const char* cle, uint32_t taille = 256,
                 const char* fichier = nullptr) {
  return Ini_LireCle(section, cle, "", fichier ? fichier : profil(), taille);
}
void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }
void supprimer(const std::string& chemin) { ::unlink(chemin.c_str()); }
bool existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) == 1; }
void rapport(int64_t fenetre, const std::string& message, const std::string& titre) {
  KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kErreur);
}
// The width is a minimum: 7 gives "007" and 1000 gives "1000".
std::string trois(int32_t n) {
  char t[16];
  std::snprintf(t, sizeof t, "%03d", n);
  return t;
}
std::string deux(int32_t n) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", n);
  return t;
}

// Renames, replacing an existing target.
bool renommer(const std::string& de, const std::string& vers) {
  supprimer(vers);
  return ::rename(de.c_str(), vers.c_str()) == 0;
}

// A byte copy written beside the target, synced and renamed over it.
bool copier(const std::string& source, const std::string& cible) {
  const std::optional<std::string> contenu = Fichier_LireTout(source);
  return contenu && scor::ecrire_fichier_pj(cible, *contenu);
}

// "<nom>" or "</nom>".
std::string balise(std::string_view nom, bool fin = false) {
  std::string b(fin ? "</" : "<");
  b.append(nom);
  b.push_back('>');
  return b;
}

// The text between <nom> and </nom> that follows `apres` (empty when missing).
std::string element_apres(const std::string& xml, std::string_view apres, std::string_view nom) {
  std::size_t d = apres.empty() ? 0 : xml.find(apres);
  if (d == std::string::npos) return {};
  const std::string ouvre = balise(nom);
  d = xml.find(ouvre, d);
  if (d == std::string::npos) return {};
  d += ouvre.size();
  const std::size_t f = xml.find(balise(nom, true), d);
  return f == std::string::npos ? std::string{} : xml.substr(d, f - d);
}

// Replaces the value of the first element <nom>; true when found.
bool remplacer_element(std::string& xml, std::string_view nom, std::string_view valeur) {
  const std::string ouvre = balise(nom);
  std::size_t d = xml.find(ouvre);
  if (d == std::string::npos) return false;
  d += ouvre.size();
  const std::size_t f = xml.find(balise(nom, true), d);
  if (f == std::string::npos) return false;
  xml.replace(d, f - d, std::string(valeur));
  return true;
}

// Rewrites an extracted header on disk with the final size of its series, which was not known when
// that batch was closed.
bool rangs_ecrits(const std::string& chemin, int32_t nblot, int32_t idxlot) {
  std::optional<std::string> texte = Fichier_LireTout(chemin);
  if (!texte) return false;
  remplacer_element(*texte, "InfoIDXLOT", deux(idxlot));
  remplacer_element(*texte, "InfoNBLOT", deux(nblot));
  return scor::ecrire_fichier_pj(chemin, *texte);
}

// One listed scan, kept for the whole run.
struct Scan {
  // `chemin` is the full path of the PDF and `historique` the `.his` file beside it; `numero` is
  // the nine characters before the extension.
  std::string chemin, numero, historique, facture, lot_fse, regroup;
  // In bytes; 0 when the file cannot be examined, so such a scan adds nothing to the batch size.
  uint32_t taille = 0;
};

// The B2 files made during this run, by batch base name: an archive rebuilt later refreshes
// its copy while it waits.
struct EtatRun {
  // Filled by `LotPJ_CreerFichierB2` once both the copy and the descriptor are written; the value
  // is the B2 name without its extension.
  std::map<std::string, std::string> b2_des_lots;
};
// `former` replaces this state at the start of a run, so entries do not pass from one run to the
// next.
EtatRun& run() {
  static EtatRun e;
  return e;
}

// An empty result means there is no B2 directory; callers then leave out the work on the copy and
// its descriptor.
std::string repertoire_b2_existant() {
  const std::string b2 = fse::repertoire_b2();
  return RepertoireExiste(b2.c_str()) == 1 ? b2 : std::string{};
}

// The naming call needs a writable fixed-size buffer. A path that does not fit with its terminator
// gives an empty result instead of a cut name.
std::string descripteur_b2(const std::string& b2, const std::string& nom) {
  char chemin[kTailleCheminDescripteur] = {};
  const std::string brut = fse::chemin_dans(b2, nom + ".hib");
  if (brut.size() >= sizeof chemin) return {};
  std::memcpy(chemin, brut.c_str(), brut.size() + 1);
  NommerDescripteurGlobal(chemin, sizeof chemin, ".hib");
  return chemin;
}

// An earlier archive rebuilt while its B2 file still waits: the copy and its digest follow.
bool rafraichir_b2(const std::string& lot, const std::string& archive) {
  const auto trouve = run().b2_des_lots.find(lot);
  const std::string b2 = repertoire_b2_existant();
  if (trouve == run().b2_des_lots.end() || b2.empty()) return true;
  const std::string copie = fse::chemin_dans(b2, trouve->second + ".b2");
  if (!existe(copie)) return true;  // already sent: the follow-up sends the new archive again
  const std::string empreinte = SHA256_HexaFichier(archive.c_str());
  const std::string section = fse::section_b2(trouve->second);
  // The order matters: without a digest the waiting copy is left alone, and the descriptor gets
  // the new digest only after the copy has been replaced.
  return !empreinte.empty() && copier(archive, copie) &&
         Ini_EcrireClesSynchronise(descripteur_b2(b2, trouve->second).c_str(),
                                   {{section.c_str(), "SHA256Fic", empreinte.c_str()}}) == 1;
}

// The base name of the batch of the same run with counter k.
std::string lot_de_rang(const std::string& lot, int32_t k) {
  char c[16];
  std::snprintf(c, sizeof c, "%05d", k);
  return lot.substr(0, lot.size() - 5) + c;
}

// Closes the header and completes the archive; false on a zip or write failure.
bool fermer_entete(std::string& entete, int32_t fichiers, int32_t nblot, int32_t idxlot,
                   const std::string& lot) {
  const std::string chemin_entete = scor::chemin_entete_lot(lot);
  const std::string archive = scor::chemin_archive_lot(lot);
  remplacer_element(entete, "NbrDoc", std::to_string(fichiers));
  // The first batch of a series keeps the rank and total written when its header was opened.
  if (nblot >= 2) {
    remplacer_element(entete, "InfoNBLOT", deux(nblot));
    remplacer_element(entete, "InfoIDXLOT", deux(idxlot));
  }
  supprimer(chemin_entete);
  if (LotPJ_FermerEntete(entete, chemin_entete) != 1) return false;
  entete.clear();
  entete.shrink_to_fit();
  const int32_t k0 = lot.size() >= 5 ? std::atoi(lot.c_str() + lot.size() - 5) : 0;
  const std::string repertoire = scor::repertoire_pj() + "/";
  // Each new batch of a series raises the total that the earlier ones must state, so they are
  // reopened going backwards. Closing "00012" as 3 of 3 rewrites "00011" as 2 of 3, then "00010"
  // as 1 of 3, and stops. This relies on the batches of a series having consecutive counters.
  for (int32_t k = k0, idx = idxlot; nblot >= 2 && k >= 2 && idx >= 2; --k, --idx) {
    const std::string precedent = lot_de_rang(lot, k - 1);
    const std::string zip = scor::chemin_archive_lot(precedent);
    constexpr int32_t kMaximum = 4096;
    auto liste = std::make_unique<char[][kTailleLigneArchive]>(kMaximum);
    const int32_t n = Zip_ExtraireListe(zip.c_str(), repertoire.c_str(), liste.get(), kMaximum);
    // An empty list or more entries than the buffer holds stops the closing, since rebuilding from
    // a partial list would lose attachments.
    if (n < 1 || n > kMaximum) return false;
    if (!rangs_ecrits(scor::chemin_entete_lot(precedent), nblot, idx - 1)) return false;
    // The old archive is removed so that the rebuilt one starts empty and holds the rewritten
    // header.
    supprimer(zip);
    const bool refait = Zip_CreerArchive(zip.c_str(), liste.get(), n) == 0;
    const std::string nom_entete = "E-" + precedent + ".xml";
    // The extracted pieces are deleted whether or not the rebuild worked. The header is spared,
    // because a closed batch keeps its header on disk beside the archive.
    for (int32_t i = 0; i < n; ++i) {
      const std::string chemin(liste[i]);
      if (chemin.size() < nom_entete.size() ||
          chemin.compare(chemin.size() - nom_entete.size(), nom_entete.size(), nom_entete) != 0)
        supprimer(chemin);
    }
    if (!refait || !rafraichir_b2(precedent, zip)) return false;
  }
  if (!existe(chemin_entete)) {
    Journal_Ecrire(Fen_Trace(), ">>> Erreur pr\xE9sence fichier", chemin_entete.c_str(), "");
    Incident_Rapporter(Fen_Trace(), chemin_entete.c_str(), "", kModule, __LINE__);
  }
  char ligne[kTailleLigneArchive] = {};
  std::snprintf(ligne, sizeof ligne, "%s", chemin_entete.c_str());
  const char(*lignes)[kTailleLigneArchive] = &ligne;
  return Zip_CreerArchive(archive.c_str(), lignes, 1) == 0;
}

// The batch being built.
struct Lot {
  // The header text grows in memory and reaches the disk at closing, or in `dissoudre` when the
  // batch fails.
  EnteteLotPJ entete;
  // The first three describe the group now being filled and are compared with each new scan;
  // `adresse` is set when the header is opened and goes into the B2 descriptor.
  std::string facture, regroup, lot_fse, adresse;
  // Counts encrypted pieces in the archive, not scans. The first scan of a dossier adds at least
  // the dossier's document, so 0 means that nothing has been added yet.
  int32_t fichiers = 0;
  // `ouvrir` asks the next successful add to open a header; `fermer` asks for closing right after
  // the current scan, the last of the list.
  bool ouvrir = true, fermer = false;
  // `ruptures` is the rank in a series of batches split by size for one FSE lot. It already
  // describes the next batch while the current one is being closed, which is why the current batch
  // keeps its own `nblot` and `idxlot`.
  int32_t ruptures = 1, nblot = 1, idxlot = 1;
  // `dossier` numbers the dossiers of the batch and `scans` the PDFs of the current dossier;
  // `position` 0 means that the next scan starts a dossier. `compteur` is not reset at closing, so
  // it keeps rising through the run.
  int32_t dossier = 0, scans = 0, position = 0, compteur = 0;
  // The attachment being added whose scan was set aside before a failure.
  std::string en_cours;
};

// Brings the batch's attachments back to waiting scans and removes its files.
// A header that never reached the disk is written first from its text, so that the batch-wide
// operations find every attachment added so far (`dossier_ouvert`: its last dossier not closed).
// The dossiers' document copies "D-<NNN>.xml" of the batch.
void supprimer_copies_dossiers(const Lot& lot) {
  for (int32_t d = 1; d <= lot.dossier; ++d) supprimer(scor::chemin_pj("D-" + trois(d) + ".xml"));
}

void dissoudre(Lot& lot, bool dossier_ouvert = true) {
  supprimer_copies_dossiers(lot);
  const std::string entete = scor::chemin_entete_lot(lot.entete.lot);
  if (!existe(entete) && !lot.entete.texte.empty()) {
    std::string texte = lot.entete.texte;
    if (dossier_ouvert) LotPJ_FermerDossier(texte);
    LotPJ_FermerEntete(texte, entete);
  }
  // Both calls work from the header file, so it has to be on disk by now and is deleted only
  // afterwards.
  LotPJ_EcrireCle(entete.c_str(), scor::kCleDans, nullptr);
  LotPJ_Restaurer(entete.c_str());
  // The existence test protects the waiting scan: `renommer` deletes its target first, so calling
  // it after the scan had already been brought back would destroy it.
  if (!lot.en_cours.empty() && existe(scor::chemin_scan_en_lot(lot.en_cours)))
    renommer(scor::chemin_scan_en_lot(lot.en_cours), scor::chemin_scan(lot.en_cours));
  supprimer(entete);
  supprimer(scor::chemin_archive_lot(lot.entete.lot));
  lot.entete = EnteteLotPJ{};
  lot.fichiers = 0;
}

const std::string& titre_lot() {
  // The literal is split because `\x` absorbs every hexadecimal digit that follows: unsplit, the
  // "a" would become part of the escape.
  static const std::string t = "Cr\xE9" "ation d'un lot de PJ";
  return t;
}

// Step of closing a batch; false when it was dissolved.
bool cloturer(int64_t fenetre, Lot& lot) {
  const std::string nom_entete = lot.entete.nom_entete;
  tracer("\nCl\xF4ture du lot de PJ  : " + nom_entete);
  tracer("\nInfoIDXLOT  : " + std::to_string(lot.idxlot) +
         " / InfoNBLOT  : " + std::to_string(lot.nblot));
  Journal_Ecrire(fenetre, "Formatage lot de PJ", nom_entete.c_str(), "");
  LotPJ_FermerDossier(lot.entete.texte);
  supprimer_copies_dossiers(lot);
  // A copy, because `fermer_entete` empties its argument and `dissoudre` may still need the text
  // to write the header.
  std::string texte = lot.entete.texte;
  bool bon = fermer_entete(texte, lot.fichiers, lot.nblot, lot.idxlot, lot.entete.lot);
  if (!bon) {
    const std::string m = "Archive du lot de PJ impossible \xE0 former : " + lot.entete.nom_archive;
    rapport(fenetre, m, titre_lot());
  }
  // The B2 file is attempted only from an archive that was completed, since it is a copy of it.
  bon = bon && LotPJ_CreerFichierB2(fenetre, lot.adresse.c_str(),
                                    lot.entete.nom_archive.c_str()) == 0;
  if (!bon) {
    // The last dossier was closed above, so it must not be closed a second time.
    dissoudre(lot, false);
    return false;
  }
  lot.entete = EnteteLotPJ{};
  lot.fichiers = 0;
  lot.position = lot.scans = lot.dossier = 0;
  // The next batch now takes its rank. After a first size break, the old batch closed as 1 of 1
  // and the new one starts as 2 of 2; closing it then corrects the first to 1 of 2.
  lot.nblot = lot.idxlot = lot.ruptures;
  lot.ouvrir = true;
  lot.fermer = false;
  return true;
}

// The FSE lot's date, invoice count and type of an eligible scan; nothing when the scan waits.
struct Eligibilite {
  std::string lot_fse, date, nombre;
  int32_t info_type = 1;
};
// The date is looked up in three places in turn: the invoice index, the FSE lot's own file, then
// the first eight characters of the sending stamp. Without an FSE lot or a usable date the scan
// waits.
std::optional<Eligibilite> eligibilite(const Scan& s, const scor::ReglagesSCOR& reglages) {
  const std::string factures = fse::repertoire_factures();
  if (RepertoireExiste(factures.c_str()) != 1) return std::nullopt;
  const std::string index = fse::chemin_dans(factures, fse::nom_facture(s.facture, ".hif"));
  const char* sec = s.facture.c_str();
  Eligibilite e;
  e.lot_fse = lire(sec, "DansFSE", 4, index.c_str());
  if (e.lot_fse.empty()) return std::nullopt;
  e.date = lire(sec, "Date_lotFSE", 9, index.c_str());
  e.nombre = lire(sec, "NbFact_lotFSE", 8, index.c_str());
  if (e.date.empty()) {
    // Pads the lot number to four characters for the file name: "37" gives "File0037.hil", and a
    // longer number is kept whole.
    const std::string chiffres = "0000";
    const std::string numero =
        chiffres.substr(0, chiffres.size() - std::min(chiffres.size(), e.lot_fse.size())) +
        e.lot_fse;
    const std::string hil = fse::chemin_dans(fse::repertoire_lots(), "File" + numero + ".hil");
    e.date = lire(e.lot_fse.c_str(), "Date", 9, hil.c_str());
    e.nombre = lire(e.lot_fse.c_str(), "NbFact", 8, hil.c_str());
  }
  const std::string envoi = lire(sec, "EnvoiFSE", 16, index.c_str());
  if (e.date.empty()) {
    e.date = envoi.substr(0, 8);
    // Read again because the lookup in the lot file has overwritten the value taken from the
    // index.
    e.nombre = lire(sec, "NbFact_lotFSE", 8, index.c_str());
    if (e.nombre.empty()) e.nombre = "1";
  }
  // `ajouter` cuts the year, month and day out of fixed positions, so a shorter date cannot go
  // further.
  if (e.date.size() < 8) return std::nullopt;
  while (e.nombre.size() < 3) e.nombre.insert(0, "0");
  const std::string type = lire(sec, "Type", 16, index.c_str());
  e.info_type = type == "OSKA" || type == "DEGRADE" ? 2 : 1;
  // Acknowledged means that the error code starts with '0'; a missing code does not count.
  const bool acquitte = lire(sec, "ErreurFSE", 8, index.c_str()).rfind('0', 0) == 0;
  // Leaving without acknowledgement needs the setting, a non-zero `TypeOCT()` or the override, and
  // proof that the invoice was sent.
  const bool sans_arl = reglages.envoyer_sans_arl &&
                        ((TypeOCT() != 0) || reglages.envoyer_sans_arl_outrepasse) &&
                        !envoi.empty();
  if (!acquitte && !sans_arl) return std::nullopt;
  return e;
}

bool termine_par(std::string_view texte, std::string_view fin) {
  return texte.size() >= fin.size() && texte.substr(texte.size() - fin.size()) == fin;
}

// Adds scan `s` to the batch. false after a reported failure (the batch then dissolved).
bool ajouter(int64_t fenetre, Lot& lot, const Scan& s, const Eligibilite& e) {
  const std::string& n = s.numero;
  const std::string type = scor::lire_historique(s.historique, n, scor::kCleType, 5);
  const std::string identification =
      scor::lire_historique(s.historique, n, scor::kCleIdentification, 128);
  const std::string scan = scor::chemin_scan(n);
  // An identification that does not end with the scan's own number designates an external link.
  // Its PDF is removed, so it is entered as a link and no scan is encrypted.
  const bool lien_externe = !termine_par(identification, n);
  if (lien_externe) supprimer(scan);
  char mode = 'T';
  // The scan is moved aside before the existence test below, so it is neither encrypted nor
  // archived. `en_cours` is set at once so that a failure can move it back.
  if (!scor::lire_historique(s.historique, n, scor::kClePJExterne, 16).empty()) {
    renommer(scan, scor::chemin_scan_en_lot(n));
    lot.en_cours = n;
    mode = 'P';
  }
  const bool avec_scan = existe(scan);
  if (avec_scan) ++lot.scans;
  const bool debut = lot.position == 0;
  if (debut) ++lot.dossier;
  const std::string nnn = trois(lot.dossier), mmm = trois(lot.scans);
  const std::string document = scor::chemin_document(n);
  if (!existe(document)) {
    Journal_Ecrire(fenetre, ">>> Erreur pr\xE9sence fichier", document.c_str(), scan.c_str());
    Incident_Rapporter(fenetre, document.c_str(), scan.c_str(), kModule, __LINE__);
  }
  const std::string d_xml = scor::chemin_pj("D-" + nnn + ".xml");
  const std::string d_p7 = scor::chemin_pj("D-" + nnn + ".pkcs7");
  const std::string p_pdf = scor::chemin_pj("P-" + nnn + "-" + mmm + ".pdf");
  const std::string p_p7 = scor::chemin_pj("P-" + nnn + "-" + mmm + ".pkcs7");
  // Leaves the dossier's document copy alone, because later scans of the same dossier still read
  // it.
  auto nettoyer = [&] {
    for (const std::string* f : {&d_p7, &p_pdf, &p_p7}) supprimer(*f);
  };
  if (debut) {
    supprimer(d_xml);
    std::optional<std::string> texte = Fichier_LireTout(document);
    if (texte) {
      // The copy takes the number of its dossier in this batch, the same one its file name and
      // header entry use.
      remplacer_element(*texte, "Identifiant", nnn);
      scor::ecrire_fichier_pj(d_xml, *texte);
    }
  }
  bool copie = true;
  if (avec_scan) copie = copier(scan, p_pdf);
  const std::optional<std::string> dossier = Fichier_LireTout(d_xml);
  const std::string organisme =
      dossier ? element_apres(*dossier, "<Organisme>", "Identite") : std::string{};
  // The first two characters and the next three form the address: "01751" is split into "01" and
  // "751". An organisation that is missing or too short gives empty parts.
  const std::string adresse = LotPJ_AdresseDestinataire(organisme.substr(0, std::min<std::size_t>(2, organisme.size())),
                                                        organisme.size() > 2 ? organisme.substr(2, 3) : std::string{});
  const std::string certificat = scor::certificat_destinataire_pj(adresse);
  // -1 stands for a failed PDF copy; both encryptions are then skipped and the common failure path
  // is taken.
  int32_t code = copie ? 0 : -1;
  // The document is encrypted once per dossier, with its first scan.
  if (code == 0 && debut) code = ChiffrerPKCS7(d_xml.c_str(), d_p7.c_str(), certificat.c_str());
  if (code == 0 && avec_scan)
    code = ChiffrerPKCS7(p_pdf.c_str(), p_p7.c_str(), certificat.c_str());
  if (code != 0) {
    tracer("\nErreur chiffrement de PJ : " + std::to_string(code) + " pour le destinataire " +
           adresse + " avec le certificat " + certificat);
    Journal_Ecrire(fenetre, ">>> Erreur chiffrement de PJ : ", adresse.c_str(),
                   certificat.c_str());
    rapport(fenetre, "Chiffrement des PJ impossible", titre_lot());
    nettoyer();
    supprimer(d_xml);
    // With nothing in the batch yet there is no header to undo, so at most the scan set aside is
    // put back.
    if (lot.fichiers > 0) dissoudre(lot);
    else if (!lot.en_cours.empty())
      renommer(scor::chemin_scan_en_lot(lot.en_cours), scor::chemin_scan(lot.en_cours));
    return false;
  }
  if (lot.ouvrir) {
    // Fixed positions in the grouping key: characters 11 and 12, then 13 to 15, counting from 0.
    // "1234567890101751" gives "01" and "751"; a key that is too short gives empty values.
    const std::string scheme = lot.regroup.size() >= 13 ? lot.regroup.substr(11, 2) : "";
    const std::string caisse = lot.regroup.size() >= 16 ? lot.regroup.substr(13, 3) : "";
    tracer("\nOuverture d'un lot de PJ");
    ++lot.compteur;
    // Turns "20240315" into "15/03/2024".
    const std::string date = e.date.substr(6, 2) + "/" + e.date.substr(4, 2) + "/" +
                             e.date.substr(0, 4);
    lot.entete = LotPJ_OuvrirEntete(lot.compteur, scheme, caisse, date, lot.lot_fse,
                                    e.info_type, std::atoi(e.nombre.c_str()));
    lot.adresse = LotPJ_AdresseDestinataire(scheme, caisse);
    lot.ouvrir = false;
  }
  tracer("\nAjout de documents");
  if (debut) {
    tracer(" - d\xE9" "but de dossier");
    LotPJ_AjouterDossier(lot.entete.texte, nnn, d_xml.c_str());
  }
  // Three kinds of entry: a PDF present on disk, a paper document with no PDF, or an external
  // link, whose `mode` is 'P' when the scan was set aside and 'T' otherwise.
  if (avec_scan)
    LotPJ_AjouterDocument(lot.entete.texte, nnn, mmm, type, identification);
  else if (!lien_externe)
    LotPJ_AjouterPapier(lot.entete.texte, type);
  else
    LotPJ_AjouterLienExterne(lot.entete.texte, type, identification, mode);
  lot.en_cours = n;
  // A scan already deleted or set aside counts as renamed. A real failure is dealt with further
  // down, once the history names the batch.
  const bool renomme = !existe(scan) || renommer(scan, scor::chemin_scan_en_lot(n));
  // The dossier's document copy stays until the dossier ends: its later scans read their
  // receiver from it.
  supprimer(p_pdf);
  supprimer(document);
  char lignes[2][kTailleLigneArchive] = {};
  int32_t nombre = 0;
  if (debut) std::snprintf(lignes[nombre++], kTailleLigneArchive, "%s", d_p7.c_str());
  if (avec_scan) std::snprintf(lignes[nombre++], kTailleLigneArchive, "%s", p_p7.c_str());
  // A paper document or link added to a dossier already begun brings no file, and that counts as
  // success.
  const bool zippe =
      nombre == 0 || Zip_CreerArchive(lot.entete.chemin_archive.c_str(), lignes, nombre) == 0;
  // Written into the history before a failure is handled, so that the dissolution finds it.
  lot.fichiers += nombre;
  scor::ecrire_historique(s.historique, n, {{scor::kCleDans, lot.entete.lot}});
  CacheHistoriquePJ_RemplacerEntree(scor::repertoire_pj().c_str(), s.historique.c_str(),
                                    n.c_str());
  nettoyer();
  if (!zippe || !renomme) {
    rapport(fenetre, "Archive du lot de PJ impossible \xE0 former : " + lot.entete.nom_archive,
            titre_lot());
    lot.fichiers = std::max(lot.fichiers, 1);
    dissoudre(lot);
    return false;
  }
  lot.en_cours.clear();
  return true;
}

// Returns 0 when the run ends normally, even with nothing to send, and 1 when it stops early.
// Batches closed before a failure stay in place.
int32_t former(int64_t fenetre) {
  run() = EtatRun{};
  const std::string repertoire = scor::repertoire_pj();
  Journal_Ecrire(fenetre, "SCANORDO_Lot", repertoire.c_str(), "");
  const scor::ReglagesSCOR reglages = scor::lire_reglages_scor();
  // Converted to bytes in 64 bits; a negative setting counts as 0.
  const uint64_t maximum = static_cast<uint64_t>(std::max(reglages.taille_max_lot_ko, 0)) * 1024;
  const int32_t taille_liste = std::max(reglages.formatage_lots_taille, 1);
  if (RepertoireExiste(repertoire.c_str()) != 1) return 0;
  auto liste = std::make_unique<char[][kTailleLigneListe]>(static_cast<std::size_t>(taille_liste));
  // Capped at the number of rows allocated, in case the listing reports more files than it could
  // store.
  const int32_t trouves = std::min<int32_t>(
      ListerRepertoire(liste.get(), repertoire.c_str(), taille_liste, "*.pdf"), taille_liste);
  if (trouves <= 0) return 0;
  TrierTableauChaines(liste[0], trouves);
  // The loop below looks only at neighbouring scans, so those of one FSE lot and invoice must
  // follow each other.
  TrierPJParLotEtFacture(liste.get(), trouves);
  if (lire("PS", "Region", 3).empty()) {
    rapport(fenetre, "Le param\xE9trage de la r\xE9gion du PS n'a pas \xE9t\xE9 effectu\xE9",
            "Cr\xE9" "ation d'un lot de PJ impossible");
    return 1;
  }
  const std::string factures = fse::repertoire_factures();
  const bool avec_factures = RepertoireExiste(factures.c_str()) == 1;
  std::vector<Scan> scans;
  for (int32_t i = 0; i < trouves; ++i) {
    Scan s;
    s.chemin = liste[i];
    // Nine characters of number plus ".pdf" make 13: "/x/000000042.pdf" gives the number
    // "000000042" and the history "/x/000000042.his".
    if (s.chemin.size() < 13) continue;
    s.numero = s.chemin.substr(s.chemin.size() - 13, 9);
    s.historique = s.chemin.substr(0, s.chemin.size() - 4) + ".his";
    s.facture = scor::lire_historique(s.historique, s.numero, scor::kCleFacture, 10);
    if (avec_factures && fse::element_de_nom_sur(s.facture)) {
      const std::string index = fse::chemin_dans(factures, fse::nom_facture(s.facture, ".hif"));
      // The invoice index may have learned its FSE lot since the scan was made, so its values are
      // carried into the history before being read back below. An empty value does not erase what
      // the history holds.
      for (const char* cle : {scor::kCleRegroupFSE, scor::kCleDansFSE}) {
        const std::string v = lire(s.facture.c_str(), cle, 128, index.c_str());
        if (!v.empty()) scor::ecrire_historique(s.historique, s.numero, {{cle, v}});
      }
    }
    s.regroup = scor::lire_historique(s.historique, s.numero, scor::kCleRegroupFSE, 76);
    s.lot_fse = scor::lire_historique(s.historique, s.numero, scor::kCleDansFSE, 4);
    struct stat etat {};
    s.taille = ::stat(s.chemin.c_str(), &etat) == 0 ? static_cast<uint32_t>(etat.st_size) : 0;
    scans.push_back(std::move(s));
  }
  const std::string identifiant = lire("PS", "Identifiant", 9);
  Lot lot;
  bool premier = true;
  uint64_t somme = 0;
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const Scan& s = scans[i];
    const bool dernier = i + 1 == scans.size();
    tracer("\n" + s.chemin);
    tracer("\nFSE : " + s.facture);
    Journal_Ecrire(fenetre, "* PJ s\xE9lectionn\xE9" "e", s.chemin.c_str(), s.facture.c_str());
    // A scan needs an invoice and a grouping key that begins with the practitioner's identifier;
    // when no identifier is set, that last test is dropped.
    if (s.facture.empty() || s.regroup.empty() ||
        (!identifiant.empty() && s.regroup.rfind(identifiant, 0) != 0)) {
      tracer("\nIgnore PJ");
      Journal_Ecrire(fenetre, "Ignore PJ", s.chemin.c_str(), s.historique.c_str());
      // An ignored last scan does not reach the normal closing below, so the pending batch is
      // closed here.
      if (dernier && !premier && lot.fichiers > 0 && !cloturer(fenetre, lot)) return 1;
      continue;
    }
    // The size the batch would reach with all the remaining scans of this invoice, so that an
    // invoice moves whole to the next batch when it does not fit. With a limit of 1000, a running
    // sum of 600 and two scans of 300 and 200, the result is 1100 and the break comes before the
    // first of them.
    uint64_t candidat = somme;
    for (std::size_t j = i; j < scans.size(); ++j) {
      if (j > i && (scans[j].lot_fse != s.lot_fse || scans[j].facture != s.facture)) break;
      candidat += scans[j].taille;
    }
    somme += s.taille;
    // An empty batch takes its first scan without a size test; otherwise a scan above the limit
    // could never leave.
    if (lot.fichiers == 0) {
      tracer("\nInit caract\xE9ristiques lot de FSE");
      lot.facture = s.facture;
      lot.regroup = s.regroup.substr(0, 75);
      lot.lot_fse = s.lot_fse;
    } else if (s.regroup.substr(0, 75) == lot.regroup && s.lot_fse == lot.lot_fse &&
               candidat <= maximum) {
      if (s.facture != lot.facture) {
        tracer("\nRupture sur dossier de FSE  dans un lot de PJ : " + lot.facture + " < " +
               s.facture);
        Journal_Ecrire(fenetre, "Rupture sur dossier de FSE dans un lot de PJ",
                       lot.facture.c_str(), s.facture.c_str());
        // Same batch but another invoice: the dossier is closed and the zeroed position makes the
        // next add open a new one.
        LotPJ_FermerDossier(lot.entete.texte);
        lot.position = lot.scans = 0;
        lot.facture = s.facture;
      }
    } else {
      // A size break continues the series and raises the rank; a change of FSE lot or grouping key
      // starts a new series at 1.
      if (candidat > maximum && s.lot_fse == lot.lot_fse) {
        tracer("\nRupture lot sur taille max de lot");
        ++lot.ruptures;
      } else {
        tracer("\nRupture sur lot de FSE : " + s.lot_fse + " > " + lot.lot_fse);
        lot.ruptures = 1;
      }
      Journal_Ecrire(fenetre, "Rupture sur lot de FSE (sinon taille max de lot)",
                     s.lot_fse.c_str(), lot.lot_fse.c_str());
      // These fields already describe the new group while the old batch is still open; this works
      // because `cloturer` does not read them.
      somme = s.taille;
      lot.facture = s.facture;
      lot.regroup = s.regroup.substr(0, 75);
      lot.lot_fse = s.lot_fse;
      if (!cloturer(fenetre, lot)) return 1;
    }
    premier = false;
    if (dernier) lot.fermer = true;
    const std::optional<Eligibilite> e = eligibilite(s, reglages);
    // The scan stays on disk for a later run. If it was the last one, the batch is closed after
    // the loop.
    if (!e) continue;
    if (!ajouter(fenetre, lot, s, *e)) return 1;
    if (lot.fermer) {
      if (!cloturer(fenetre, lot)) return 1;
    } else {
      // Advanced only after a successful add, so a scan that waits does not take the place of the
      // dossier's first one.
      ++lot.position;
    }
  }
  if (lot.fichiers > 0 && !cloturer(fenetre, lot)) return 1;
  return 0;
}

// Declared `noexcept`, so an exception leaving it would end the program; standard ones stop here.
void commande_former(int64_t fenetre, CodeCommande) noexcept {
  try {
    if (Garde_CartePS(fenetre, "SCOR") == 0) return;
    LotPJ_Former(fenetre);
  } catch (const std::exception&) {
  }
}

}  // namespace

namespace thelvane::scor {

// Returns an empty path when the table has no entry for the address or when the entry is not a
// plain file name. Trailing slashes are dropped before joining, but a lone "/" is kept.
std::string certificat_destinataire_pj(std::string_view adresse) {
  std::string dossier = Ini_LireCle(Ini_SectionRepertoires(), "Certificats",
                                    Chemin_DossierProfil("Certificats"), profil());
  while (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  char nom[kTailleNomCertificat] = {};
  const std::string cle(adresse);
  // The directory set here outlives the call, so it is put back to null right after the read,
  // before any return.
  Table_DefinirFichier(dossier.c_str());
  const int trouve = Table_Lire(cle.c_str(), cle.size(), 1, "Certificats.tab", nom, sizeof nom);
  Table_DefinirFichier(nullptr);
  if (trouve != 1 || Chemin_NomSimple(nom) != 1) return {};
  return dossier + "/" + nom;
}

// Joins the first and last dash-separated parts: "ABC-DEF-00012" gives "SO213000/ABC/00012". The
// first is cut at 15 characters and the last at 31; without a dash, the whole name serves for both
// and only the first use is cut.
std::string sujet_lot_pj(std::string_view lot) {
  const std::size_t premier = lot.find('-');
  const std::size_t dernier = lot.rfind('-');
  const std::string_view debut = lot.substr(0, std::min<std::size_t>(premier, 15));
  const std::string_view fin =
      dernier == std::string_view::npos ? lot : lot.substr(dernier + 1).substr(0, 31);
  return "SO213000/" + std::string(debut) + "/" + std::string(fin);
}

}  // namespace thelvane::scor

// Returns 0 on success and also when there is no B2 directory, in which case the archive simply
// stays where it is.
int32_t LotPJ_CreerFichierB2(int64_t fenetre, const char* adresse, const char* archive) {
  try {
    std::string lot = archive;
    if (lot.size() >= 4) lot.resize(lot.size() - 4);
    char numero[8] = {};
    Compteur_B2_Lire(numero, profil());
    // The advanced number stays in this buffer and is saved at the very end, so a failed attempt
    // leaves it free for the next one.
    Compteur_B2_Suivant(numero, profil());
    const std::string nnn = numero;
    const std::string nom = "SCOR" + nnn;
    const std::string b2 = repertoire_b2_existant();
    const std::string copie = fse::chemin_dans(b2, nom + ".b2");
    // The B2 file is a copy of the batch's archive: without the archive (removed, or never
    // made whole) no descriptor is written, which the mailer would find without its file at
    // every sending, and the B2 number is not taken.
    if (!b2.empty()) {
      const std::optional<std::string> archive_lue = Fichier_LireTout(scor::chemin_pj(archive));
      if (!archive_lue || archive_lue->empty()) {
        rapport(fenetre, "Archive " + std::string(archive) + " absente : fichier SCOR non form\xE9",
                "Erreur en formatage de fichier SCOR");
        return 1;
      }
    }
    if (!b2.empty() && existe(copie)) {
      rapport(fenetre, "Fichier SCOR " + nnn + " existant et non encore envoy\xE9",
              "Erreur en formatage de fichier SCOR");
      return 1;
    }
    WritePrivateProfileString("KORUM-Orbile", "Fichier_B2", nom.c_str(), profil());
    Ini_ViderSiModifie(profil());
    if (b2.empty()) return 0;
    const std::string chemin_archive = scor::chemin_pj(archive);
    const std::string descripteur = descripteur_b2(b2, nom);
    const std::string empreinte = SHA256_HexaFichier(chemin_archive.c_str());
    const std::string section = fse::section_b2(nom);
    const std::string num_ps = lire("PS", "Identifiant", 9);
    const std::string sujet = scor::sujet_lot_pj(lot);
    // A null key removes the whole section, so no key from an earlier use of the same number
    // survives.
    WritePrivateProfileString(section.c_str(), nullptr, nullptr, descripteur.c_str());
    Ini_ViderSiModifie(descripteur.c_str());
    bool bon = Ini_EcrireClesSynchronise(descripteur.c_str(),
                                         {{section.c_str(), "PJ", lot.c_str()}}) == 1;
    if (bon && !num_ps.empty())
      bon = Ini_EcrireClesSynchronise(descripteur.c_str(),
                                      {{section.c_str(), "NumPS", num_ps.c_str()}}) == 1;
    bon = bon && Ini_EcrireClesSynchronise(descripteur.c_str(),
                                           {{section.c_str(), "Type", "ORDO/SEH"},
                                            {section.c_str(), "Adresse", adresse},
                                            {section.c_str(), "SMTP_Subject", sujet.c_str()},
                                            {section.c_str(), "SHA256Fic",
                                             empreinte.c_str()}}) == 1;
    const std::optional<std::string> contenu = Fichier_LireTout(chemin_archive);
    // The copy comes after the descriptor, so a `.b2` file does not appear before its address and
    // digest are recorded.
    if (bon && contenu && !contenu->empty()) bon = scor::ecrire_fichier_pj(copie, *contenu);
    if (!bon) {
      rapport(fenetre, "Fichier SCOR " + nnn + " impossible \xE0 \xE9" "crire",
              "Erreur en formatage de fichier SCOR");
      // Undoes both halves, leaving neither a descriptor section nor a copy under this number.
      WritePrivateProfileString(section.c_str(), nullptr, nullptr, descripteur.c_str());
      Ini_ViderSiModifie(descripteur.c_str());
      supprimer(copie);
      return 1;
    }
    Compteur_B2_Ecrire(nnn.c_str());
    // Lets `rafraichir_b2` find this copy if a later batch of the series changes the archive.
    run().b2_des_lots[lot] = nom;
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

// Converts an exception into the same code 1 as a reported failure, though without showing a
// message.
int32_t LotPJ_Former(int64_t fenetre) {
  try {
    return former(fenetre);
  } catch (const std::exception&) {
    return 1;
  }
}

void FormationLotsPJ_Installer() { Commande_DefinirGestionnaire(603, commande_former); }
