#include "export_cdrom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archives.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "dialogue.h"
#include "documents_scor.h"
#include "espace_facture.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "modele_pj.h"
#include "pieces_jointes_historique.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "services_pont.h"

// Everything here reads files of this installation (histories, batch headers, invoice images)
// and writes under the attachment directory; a file that cannot be made or read is skipped
// without a message and an existing page, label or folder is reused unchanged, so that running
// an export again over the same range appends to what is there.

namespace scor = thelvane::scor;

namespace {

constexpr char kFichierIndex[] = "Index";
constexpr char kEtiquette[] = "Etiquette.txt";
constexpr char kTotal[] = "\r</table>TOTAL GENERAL DU BORDEREAU : ";
constexpr std::size_t kFinLue = 256;  // the bordereau's tail searched for its grand total

// The state of one export run.
struct Export {
  std::string repertoire;     // the attachment directory, no final "/"
  uint32_t du = 0, au = 0;    // AAAAMMJJ, inclusive
  std::string filtre_ps;      // at most 8 characters: the RegroupFSE prefix selected
  std::string ps;             // at most 9 characters: the label in names and pages
  std::string aujourdhui;     // AAAAMMJJ
  int64_t disque = 0;         // bytes
  int64_t total = 0, total_general = 0;
};
Export& run() {
  static Export e;
  return e;
}

std::string index_chemin() { return run().repertoire + "/" + kFichierIndex; }
std::string lire(const std::string& fichier, const std::string& section, const char* cle,
                 uint32_t taille = 4096) {
  return Ini_LireCle(section.c_str(), cle, "", fichier.c_str(), taille);
}
void ecrire(const std::string& fichier, const std::string& section, const std::string& cle,
            const std::string& valeur) {
  WritePrivateProfileString(section.c_str(), cle.c_str(), valeur.c_str(), fichier.c_str());
  Ini_ViderSiModifie(fichier.c_str());
}
void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }
bool existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) == 1; }
int64_t taille(const std::string& chemin) {
  struct stat s {};
  return ::stat(chemin.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : -1;
}
// Folders hold patients' scans: for their owner alone.
void creer_dossier(const std::string& chemin) { ::mkdir(chemin.c_str(), 0700); }
std::string trois(std::size_t n) {
  char t[16];
  std::snprintf(t, sizeof t, "%03zu", n);
  return t;
}

// A name that can only name an entry of its folder (no "/", "\\", "..", NUL).
bool nom_simple(const std::string& nom) { return Chemin_NomSimple(nom.c_str()) == 1; }

// Appends bytes to a page (created 0600 when missing: bordereaus name patients); false when it
// cannot be opened.
bool ajouter(const std::string& chemin, std::string_view octets) {
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, octets.data(), octets.size()) == static_cast<ssize_t>(octets.size());
  return ::close(fd) == 0 && ok;
}
// Creates a page with its first text; false when it was already there (left unchanged).
bool creer_page(const std::string& chemin, std::string_view debut) {
  if (existe(chemin)) return false;
  return scor::ecrire_fichier_pj(chemin, debut);
}

// The items of a profile list, separated by '+', ',' or '-'.
std::vector<std::string> elements(std::string_view liste) {
  std::vector<std::string> r;
  std::string e;
  for (const char c : liste) {
    if (c == '+' || c == ',' || c == '-') {
      if (!e.empty()) r.push_back(e);
      e.clear();
    } else {
      e += c;
    }
  }
  if (!e.empty()) r.push_back(e);
  return r;
}
// Adds `element` to the list of key `cle` when it is not there yet.
void ajouter_a_liste(const std::string& section, const std::string& cle,
                     const std::string& element) {
  const std::string liste = lire(index_chemin(), section, cle.c_str());
  const std::vector<std::string> e = elements(liste);
  if (std::find(e.begin(), e.end(), element) != e.end()) return;
  ecrire(index_chemin(), section, cle, liste.empty() ? element : liste + "+" + element);
}
std::size_t nombre_dans_liste(const std::string& section, const std::string& cle) {
  return elements(lire(index_chemin(), section, cle.c_str())).size();
}

// "JJ/MM/AAAA" of AAAAMMJJ.
std::string date_lisible(uint32_t d) {
  char t[16];
  std::snprintf(t, sizeof t, "%02u/%02u/%04u", d % 100, d / 100 % 100, d / 10000 % 10000);
  return t;
}

// An attachment of the range, as its history reads.
struct PJ {
  std::string numero, historique;
  std::string regime, caisse, lot_fse, facture, lot, identification;
};

// The attachment of history file `nom` ("P-<n>.his") when it is selected: its RegroupFSE begins
// with the practitioner identifier (when one is set), its Date lies in the range and its Erreur
// does not begin with 'A'.
std::optional<PJ> selection(std::string_view nom) {
  if (nom.size() != 2 + scor::kChiffresNumeroPJ + 4 || nom.substr(0, 2) != "P-") return {};
  PJ p;
  p.numero = std::string(nom.substr(2, scor::kChiffresNumeroPJ));
  if (!scor::numero_pj_valide(p.numero)) return {};
  p.historique = scor::chemin_historique(p.numero);
  auto cle = [&p](const char* c) { return scor::lire_historique(p.historique, p.numero, c); };
  const std::string regroup = cle(scor::kCleRegroupFSE);
  const Export& e = run();
  if (!e.filtre_ps.empty() && regroup.compare(0, e.filtre_ps.size(), e.filtre_ps) != 0) return {};
  const std::string date = cle(scor::kCleDate).substr(0, 8);
  uint32_t jour = 0;
  if (date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    jour = static_cast<uint32_t>(std::stoul(date));
  if (jour < e.du || jour > e.au) return {};
  if (cle(scor::kCleErreur).starts_with('A')) return {};
  p.regime = regroup.size() > 11 ? regroup.substr(11, 2) : "";
  p.caisse = regroup.size() > 13 ? regroup.substr(13, 3) : "";
  p.lot_fse = cle(scor::kCleDansFSE);
  p.facture = cle(scor::kCleFacture);
  p.lot = cle(scor::kCleDans);
  p.identification = cle(scor::kCleIdentification);
  // Scheme, fund, FSE lot and batch name folders and files of the export tree.
  for (const std::string* nom : {&p.regime, &p.caisse, &p.lot_fse, &p.lot})
    if (!nom->empty() && !nom_simple(*nom)) return {};
  return p;
}

// The FSE lot's date: `Date` of its section in the batch index "File<0000 ended by the lot>.hil"
// of the batches directory.
std::string date_lot(const std::string& lot_fse) {
  const std::string lots = thelvane::fse::repertoire_lots();
  if (lot_fse.empty() || lots.empty() || !std::filesystem::is_directory(lots)) return "";
  std::string n = "0000";
  const std::size_t k = std::min(lot_fse.size(), n.size());
  n.replace(n.size() - k, k, lot_fse.substr(lot_fse.size() - k));
  return lire(lots + "/File" + n + ".hil", lot_fse, "Date", 9);
}

// The invoice of an attachment in the secondary workspace; true when its image was read.
bool charger_facture(const PJ& p) {
  ZonesFacture_SelectionnerSecondaires();
  ZonesFacture_Vider(ZonesFacture_Courantes());
  return FichierInf_Lire(thelvane::fse::repertoire_factures().c_str(), p.facture.c_str()) == 1;
}

// Each "*.his" of the attachment directory in byte order.
template <typename F>
void parcourir(F&& f) {
  std::vector<std::string> noms;
  std::error_code ec;
  for (const auto& d : std::filesystem::directory_iterator(run().repertoire, ec)) {
    const std::string nom = d.path().filename().string();
    if (nom.size() > 4 && nom.ends_with(".his")) noms.push_back(nom);
  }
  std::sort(noms.begin(), noms.end());
  for (const std::string& nom : noms)
    if (f(nom.c_str()) != 0) return;
}

// The text of the first <nom> element after position `debut` of `xml` (up to `fin`).
std::optional<std::string> element(const std::string& xml, std::string_view nom, std::size_t debut,
                                   std::size_t fin) {
  const std::string o = "<" + std::string(nom) + ">", f = "</" + std::string(nom) + ">";
  const std::size_t a = xml.find(o, debut);
  if (a == std::string::npos || a >= fin) return {};
  const std::size_t b = xml.find(f, a + o.size());
  if (b == std::string::npos || b > fin) return {};
  return xml.substr(a + o.size(), b - a - o.size());
}

// The name `adresse` ("….pkcs7") with `extension` in place of its last 5 characters.
std::string nom_dans_lot(const std::string& adresse, std::string_view extension) {
  if (adresse.size() < 5) return {};
  const std::string n = adresse.substr(0, adresse.size() - 5) + std::string(extension);
  return nom_simple(n) ? n : "";
}
// Renames `de` to `vers` in folder `dossier` when `vers` is free.
void renommer_si_libre(const std::string& dossier, const std::string& de, const std::string& vers) {
  if (vers.empty() || existe(dossier + "/" + vers) || !existe(dossier + "/" + de)) return;
  std::rename((dossier + "/" + de).c_str(), (dossier + "/" + vers).c_str());
}

// The document and scan take their names in the batch, from the batch header copied beside
// them: for each Document, its first Lien's Adresse names the dossier's document; a later Lien
// with this attachment's Identification names the scan. Returns the scan's name.
std::string nommer_comme_dans_le_lot(const std::string& dossier, const std::string& entete,
                                     const PJ& p) {
  const std::string document = "D-" + p.numero + ".xml", scan = "P-" + p.numero + ".pdf";
  const std::optional<std::string> xml = Fichier_LireTout(entete);
  std::string nom_scan = scan;
  if (!xml) return nom_scan;
  std::size_t pos = 0;
  while ((pos = xml->find("<Document>", pos)) != std::string::npos) {
    std::size_t fin = xml->find("</Document>", pos);
    if (fin == std::string::npos) fin = xml->size();
    std::size_t lien = xml->find("<Lien>", pos);
    if (lien == std::string::npos || lien >= fin) {
      pos = fin;
      continue;
    }
    const std::size_t fin_lien = std::min(fin, xml->find("</Lien>", lien));
    const std::string f = element(*xml, "Adresse", lien, fin_lien).value_or("");
    tracer("\nDossier du lot : " + f);
    for (lien = xml->find("<Lien>", fin_lien); lien != std::string::npos && lien < fin;
         lien = xml->find("<Lien>", lien + 1)) {
      const std::size_t fl = std::min(fin, xml->find("</Lien>", lien));
      const std::string id = element(*xml, "Identification", lien, fl).value_or("");
      tracer("\nElts du dossier : " + id);
      if (id != p.identification) continue;
      const std::optional<std::string> a = element(*xml, "Adresse", lien, fl);
      if (!a) continue;
      tracer("\n*-> : " + *a);
      renommer_si_libre(dossier, document, nom_dans_lot(f, "xml"));
      const std::string s = nom_dans_lot(*a, "pdf");
      renommer_si_libre(dossier, scan, s);
      if (!s.empty()) nom_scan = s;
    }
    pos = fin;
  }
  return nom_scan;
}

// "JJ MM AA" of a date AAAAMMJJ (empty parts when shorter).
std::string jj_mm_aa(const std::string& d) {
  if (d.size() < 8) return "";
  return d.substr(6, 2) + " " + d.substr(4, 2) + " " + d.substr(2, 2);
}

// The selected attachment exported into its disc, scheme, fund and FSE lot folders.
void archiver(const PJ& p) {
  Export& e = run();
  const std::string date = date_lot(p.lot_fse);
  tracer("\nPJ : " + p.numero);
  tracer("\nRegime : " + p.regime);
  tracer("\nCaisse : " + p.caisse);
  tracer("\nFSE : " + p.facture);
  tracer("\nLot de FSE : " + p.lot_fse);
  tracer("\nDate Lot : " + date);
  tracer("\nLot de PJ : " + p.lot);

  const int64_t disques = e.disque > 0 ? e.total_general / e.disque + 1 : 1;
  const int64_t k = e.disque > 0 ? e.total / e.disque + 1 : 1;
  const std::string disque = e.repertoire + "/CDROM" + std::to_string(k);
  creer_dossier(disque);
  const std::string etiquette = disque + "/" + kEtiquette;
  if (!existe(etiquette)) {
    // The label holds the practitioner's text only: an identifier shorter than the label's
    // width is not padded with NUL bytes, which would end the text for whoever reads it.
    const std::string t = "N\xB0 de PS : " + e.ps + "\r\nP\xE9riode du " + date_lisible(e.du) +
                          " au " + date_lisible(e.au) + "\r\nCDROM : " + std::to_string(k) +
                          "/" + std::to_string(disques) + "\r\n";
    scor::ecrire_fichier_pj(etiquette, t);
  }

  const std::string regime = disque + "/" + p.regime;
  creer_dossier(regime);
  const std::string page_regime = regime + "/" + e.ps + "_" + p.regime + "_" + e.aujourdhui + ".htm";
  creer_page(page_regime, "Page r\xE9" "capitulative des organismes pour le r\xE9gime 0" +
                              p.regime + " :\r");

  const std::string nom_caisse =
      p.caisse + "_Nb_" + trois(nombre_dans_liste(p.regime, p.caisse));
  const std::string caisse = regime + "/" + nom_caisse;
  creer_dossier(caisse);
  const std::string nom_page_caisse =
      e.ps + "_" + p.regime + "_" + p.caisse + "_" + e.aujourdhui + ".htm";
  const std::string page_caisse = caisse + "/" + nom_page_caisse;
  if (creer_page(page_caisse, "Page r\xE9" "capitulative des lots de justificatifs pour "
                              "l'organisme " + p.caisse + " du r\xE9gime 0" + p.regime + " :\r"))
    ajouter(page_regime, "<br><a href=\"" + nom_caisse + "/" + nom_page_caisse + "\">" + p.caisse +
                             "</a>\r");

  const std::size_t factures = nombre_dans_liste(p.regime + p.caisse, p.lot_fse);
  const std::string nom_lot =
      e.ps + "_lot_" + p.lot_fse + "_du_" + e.aujourdhui + "_Nb_" + trois(factures);
  const std::string lot = caisse + "/" + nom_lot;
  creer_dossier(lot);
  const std::string nom_bordereau =
      e.ps + "_" + p.regime + "_" + p.caisse + "_" + p.lot_fse + "_" + date + ".htm";
  const std::string bordereau = lot + "/" + nom_bordereau;
  const std::string debut = "Bordereau r\xE9" "capitulatif des ordonnances pour le r\xE9gime 0" +
                            p.regime + " :\r<br>Praticien : " + e.ps + "\r<br>Lot s\xE9" "curis\xE9 : " +
                            p.lot_fse.substr(0, 3) + " du " + jj_mm_aa(date) + "\r";
  if (creer_page(bordereau, debut)) {
    ExportCD_EnteteTableau(bordereau.c_str());
    ajouter(page_caisse, "<br><a href=\"" + nom_lot + "/" + nom_bordereau + "\">" + nom_bordereau +
                             "</a>\r");
  }

  const std::string en_lot = scor::chemin_scan_en_lot(p.numero);
  if (const std::optional<std::string> s = Fichier_LireTout(en_lot))
    scor::ecrire_fichier_pj(lot + "/P-" + p.numero + ".pdf", *s);

  charger_facture(p);
  SCANORDO_Ecrire(p.numero.c_str());
  ZonesFacture_SelectionnerPrincipales();
  const std::string document = lot + "/D-" + p.numero + ".xml";
  tracer("\nDossier : " + document);
  std::rename(scor::chemin_document(p.numero).c_str(), document.c_str());
  const std::string entete = lot + "/E-" + p.lot + ".xml";
  if (!p.lot.empty())
    if (const std::optional<std::string> h = Fichier_LireTout(scor::chemin_entete_lot(p.lot)))
      scor::ecrire_fichier_pj(entete, *h);

  const std::string scan = nommer_comme_dans_le_lot(lot, entete, p);
  if (scan != "P-" + p.numero + ".pdf") ::unlink((lot + "/P-" + p.numero + ".pdf").c_str());
  ::unlink(document.c_str());
  if (existe(lot + "/" + scan)) {
    charger_facture(p);
    ExportCD_AjouterLigne(bordereau.c_str(), p.lot_fse.c_str(), static_cast<int32_t>(factures),
                          scan.c_str());
    ZonesFacture_SelectionnerPrincipales();
  }
  e.total += std::max<int64_t>(0, taille(en_lot));

  scor::ecrire_historique_pj(p.numero, {{scor::kClePJExterne, p.numero},
                                        {scor::kCleMention, "Archiv\xE9 sur CDROM"}});
  CacheHistoriquePJ_RemplacerEntree(e.repertoire.c_str(), p.historique.c_str(),
                                    p.numero.c_str());
}

// Today AAAAMMJJ: `Date_du_jour` of "Paramètres" (JJ/MM/AA) when set, else the clock's.
std::string aujourdhui() {
  const std::string d =
      Ini_LireCle("Param\xE8tres", "Date_du_jour", "", Chemin_ProfilPrincipal(), 16);
  if (d.size() >= 8 && d[2] == '/' && d[5] == '/')
    return "20" + d.substr(6, 2) + d.substr(3, 2) + d.substr(0, 2);
  return scor::horodatage_creation().substr(0, 8);
}

// The row's birth date "JJMMAA-<rank>" from "JJ/MM/AAAA<rank>".
std::string naissance(std::string_view d) {
  if (d.size() < 10) return "-";
  std::string r(d.substr(0, 2));
  r += d.substr(3, 2);
  r += d.substr(8, 2);
  r += '-';
  r += d.size() > 10 ? d.substr(d.size() - 1) : std::string_view{};
  return r;
}

// "R" when an item of the prescription's renewal list begins with a digit 1 to 9.
bool renouvellement(std::string_view liste) {
  bool debut = true;
  for (const char c : liste) {
    if (debut && c >= '1' && c <= '9') return true;
    debut = c == '+';
  }
  return false;
}

void commande_export(int64_t fenetre, CodeCommande) noexcept {
  try {
    static const std::string titre = "Mise en forme au format CDROM des PJ";
    if (Garde_CartePS_B(fenetre, titre.c_str()) == 0) return;
    static const std::string question =
        "Voulez-vous basculer toutes les PJ dans la fili\xE8re CDROM ?";
    if (Pont_BoiteMessage(fenetre, question.c_str(), titre.c_str(),
                          thelvane::coquille::kBoiteQuestion | thelvane::coquille::kBoiteOuiNon) !=
        thelvane::coquille::kReponseOui)
      return;
    // The range is asked on the window's thread, which owns the dialogs.
    FiltreArchivage filtre{0, 0};
    if (DialogueFiltreArchivage(fenetre, &filtre) != 1) return;
    constexpr int32_t kChampMessage = 2;
    AfficherChampPanneau(fenetre, kChampMessage, "Mise en forme CDROM des PJ en cours...");
    // The export walks every history and copies every scan: it runs beside the window's
    // thread, which waits for it.
    std::thread travail([filtre] { ExportCD_Exporter(filtre.debut, filtre.fin); });
    travail.join();
    AfficherChampPanneau(fenetre, kChampMessage, "PJ mises au format CDROM");
  } catch (const std::exception&) {
  }
}

}  // namespace

void ExportCD_EnteteTableau(const char* bordereau) {
  ajouter(bordereau,
          "\r<table border=\"0\" cellpadding=\"0\" cellspacing=\"10\">\r<tr>"
          "<th align=\"left\"></th>\r"
          "<th align=\"left\">N\xB0 Lot</th>\r"
          "<th align=\"left\">N\xB0 Facture</th>\r"
          "<th align=\"left\">Matricule - cl\xE9</th>\r"
          "<th align=\"left\">Dt naissance - rang</th>\r"
          "<th align=\"left\">Mt caisse</th>\r"
          "<th align=\"left\">Mt total facture</th>\r"
          "<th align=\"left\">Caisse</th>\r"
          "<th align=\"left\">PJ</th>\r"
          "</tr>");
}

void ExportCD_AjouterLigne(const char* bordereau, const char* lot_fse, int32_t factures,
                           const char* scan) {
  try {
    std::optional<std::string> page = Fichier_LireTout(bordereau);
    if (!page) return;
    int32_t pieces = 0;
    const std::size_t depuis = page->size() > kFinLue ? page->size() - kFinLue : 0;
    const std::size_t t = page->find(kTotal, depuis);
    if (t != std::string::npos) {
      const std::size_t debut = t + std::strlen(kTotal);
      const std::size_t cr = page->find('\r', debut);
      const std::string ligne = page->substr(debut, cr == std::string::npos ? cr : cr - debut);
      const std::size_t virgule = ligne.find(',');
      if (virgule != std::string::npos) {
        auto valeur = [](const std::string& champ) {
          const std::size_t dp = champ.find(':');
          return dp == std::string::npos ? std::string() : champ.substr(dp + 1);
        };
        tracer("\nNb FSE : " + valeur(ligne.substr(0, virgule)));
        const std::string pj = valeur(ligne.substr(virgule + 1));
        tracer("\nNb PJ : " + pj);
        pieces = std::atoi(pj.c_str());
      }
      page->resize(t);
    }
    const ZonesFacture& z = ZonesFacture_Courantes();
    const std::string_view assure = ZonesFacture_Texte(z.assu.num);
    std::string r = "\r<tr><td align=\"left\">";
    if (renouvellement(ZonesFacture_Texte(z.fse.renouvt))) r += 'R';
    r += "</td><td align=\"left\">";
    r += lot_fse;
    r += "</td><td align=\"left\">";
    r += ZonesFacture_Texte(z.fse.fact_num);
    r += "</td><td align=\"center\">";
    r += assure.substr(0, 13);
    r += '-';
    r += assure.size() > 13 ? assure.substr(13, 2) : std::string_view{};
    r += "</td><td align=\"center\">";
    r += naissance(ZonesFacture_Texte(z.benef.date_naissance));
    r += "</td><td align=\"center\">";
    r += ZonesFacture_Texte(z.hon.remb_AMO);
    r += "</td><td align=\"center\">";
    r += ZonesFacture_Texte(z.hon.montant);
    r += "</td><td align=\"left\">";
    r += ZonesFacture_Texte(z.assu.caisse);
    r += ZonesFacture_Texte(z.assu.centre);
    r += "</td><td align=\"center\"><a href=\"";
    r += scan;
    r += "\">PDF</a></td></tr>";
    r += kTotal;
    r += "Nombre de FSE : " + std::to_string(factures) +
         ", Nombre de pi\xE8" "ces justificatives : " + std::to_string(pieces + 2) + "\r";
    scor::ecrire_fichier_pj(bordereau, *page + r);
  } catch (const std::exception&) {
  }
}

int32_t ExportCD_Recenser(const char* historique) {
  const std::optional<PJ> p = selection(historique);
  if (!p) return 0;
  ajouter_a_liste("Racine", "Regimes", p->regime);
  ajouter_a_liste("Regimes", p->regime, p->caisse);
  ajouter_a_liste(p->regime, p->caisse, p->lot_fse);
  ajouter_a_liste(p->regime + p->caisse, p->lot_fse, p->facture);
  run().total += std::max<int64_t>(0, taille(scor::chemin_scan_en_lot(p->numero)));
  return 0;
}

int32_t ExportCD_ArchiverPJ(const char* historique) {
  if (const std::optional<PJ> p = selection(historique)) archiver(*p);
  return 0;
}

int32_t ExportCD_Exporter(uint32_t du, uint32_t au) {
  try {
    Export& e = run();
    e = Export{};
    e.repertoire = scor::repertoire_pj();
    e.du = du;
    e.au = au;
    ::unlink(index_chemin().c_str());
    Ini_ViderSiModifie(index_chemin().c_str());
    const std::string id = Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal(), 16);
    e.filtre_ps = id.substr(0, 8);
    e.ps = id.substr(0, 9);
    e.aujourdhui = aujourdhui();
    e.disque = scor::lire_reglages_scor().taille_max_cdrom_ko * 1024;
    parcourir(ExportCD_Recenser);
    e.total_general = e.total;
    e.total = 0;
    parcourir(ExportCD_ArchiverPJ);
  } catch (const std::exception&) {
    ZonesFacture_SelectionnerPrincipales();
  }
  return 0;
}

int32_t ExportCD_Lancer(int64_t fenetre) {
  FiltreArchivage filtre{0, 0};
  if (DialogueFiltreArchivage(fenetre, &filtre) != 1) return 0;
  return ExportCD_Exporter(filtre.debut, filtre.fin);
}

namespace {

// The archive filter dialog on the dialog model: box 0 " Date entre le" with its two date
// fields, box 1 " Depuis" with the period list. The validation copies the controls into the
// dialog record the caller reads.
constexpr int32_t kIdCasesFiltre = 700;
constexpr int32_t kIdDatesFiltre = 710;
constexpr int32_t kIdPeriodeFiltre = 720;

DialogueFiltre*& filtre_en_cours() {
  static DialogueFiltre* f = nullptr;
  return f;
}

int32_t lire_filtre(int64_t, int32_t, char** textes, int32_t nombre_textes, int32_t,
                    int32_t* cases, int32_t nombre_cases, int32_t, int32_t*, int32_t, int32_t,
                    double*, int32_t, int32_t, int64_t* dates, int32_t nombre_dates) {
  DialogueFiltre* d = filtre_en_cours();
  if (d == nullptr) return 1;
  for (int32_t i = 0; i < 2 && i < nombre_cases; ++i) d->case_cochee[i] = cases[i] != 0 ? 1 : 0;
  // One choice at a time: the dates when both boxes came ticked.
  if (d->case_cochee[0] != 0) d->case_cochee[1] = 0;
  for (int32_t i = 0; i < 2 && i < nombre_dates; ++i)
    d->dates[i] = dates[i] > 0 ? static_cast<uint32_t>(dates[i]) : 0;
  if (nombre_textes > 0 && textes[0] != nullptr)
    std::snprintf(d->periode, sizeof d->periode, "%s", textes[0]);
  return 1;
}

// The change callback: a box ticked unticks the other, the ticked choice's fields become
// mandatory and the other's optional, and the date fields take the working day (the archive
// filter's own rule); the other box, the date fields and the period list are redrawn.
int32_t changer_filtre(int32_t controle, int32_t, int32_t t_base, char**, int32_t t_nombre,
                       int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                       int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t, double*, int32_t,
                       int32_t, int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                       char* sortie, int32_t taille_sortie) {
  const int32_t k = controle - b_base;
  if (b_declare == 0 || b_valeurs == nullptr || b_nombre < 2 || k < 0 || k > 1) return 0;
  DialogueFiltre d{};
  d.case_cochee[0] = b_valeurs[0] != 0 ? 1 : 0;
  d.case_cochee[1] = b_valeurs[1] != 0 ? 1 : 0;
  DialogueFiltre_SurChangement(&d, k);
  b_valeurs[0] = d.case_cochee[0];
  b_valeurs[1] = d.case_cochee[1];
  Dlg_DateObligatoire(0, d.dates_obligatoires);
  Dlg_DateObligatoire(1, d.dates_obligatoires);
  Dlg_SaisieObligatoire(0, d.periode_obligatoire);
  std::vector<int32_t> redessines = {b_base + (1 - k)};
  if (d_valeurs != nullptr && d_nombre >= 2) {
    d_valeurs[0] = d.dates[0];
    d_valeurs[1] = d.dates[1];
    // Date field i is the control d_base + 3 i.
    redessines.insert(redessines.end(), {d_base, d_base + 3});
  }
  if (t_nombre >= 1) redessines.push_back(t_base);
  Dlg_SignalerModification(1);
  return Rappel_EcrireControles(sortie, taille_sortie, redessines);
}

int executer_filtre(int64_t proprietaire, const char* titre, DialogueFiltre* d) {
  if (d == nullptr) return 0;
  // The date fields open on the working day, as a change of box leaves them.
  if (d->dates[0] == 0 || d->dates[1] == 0) DialogueFiltre_SurChangement(d, d->case_cochee[1] != 0 ? 1 : 0);
  Dlg_Taille(kLargeurDialogueFiltre, kHauteurDialogueFiltre);
  Dlg_Cases(2, kIdCasesFiltre);
  Dlg_Case(0, d->case_cochee[0]);
  Dlg_CasePosition(0, kCaseDatesFiltre, 8, 10, 60, 10, 1);
  Dlg_Case(1, d->case_cochee[1]);
  Dlg_CasePosition(1, kCaseDepuisFiltre, 8, 30, 60, 10, 1);
  Dlg_Textes(1);
  Dlg_Texte(0, kLibelleEtFiltre);
  Dlg_TextePosition(0, 140, 12, 20, 8);
  Dlg_Dates(2, kIdDatesFiltre);
  Dlg_Date(0, d->dates[0], 1);
  Dlg_DatePosition(0, 72, 10, 60, 12, 1);
  Dlg_Date(1, d->dates[1], 1);
  Dlg_DatePosition(1, 170, 10, 60, 12, 1);
  Dlg_Saisies(1, kIdPeriodeFiltre);
  Dlg_Saisie(0, d->periode);
  Dlg_SaisieListe(0, DialogueFiltre_Choix());
  Dlg_SaisiePosition(0, 72, 28, 120, 80, 1);
  // Each choice's fields are mandatory only while its box is ticked.
  Dlg_DateObligatoire(0, d->case_cochee[0]);
  Dlg_DateObligatoire(1, d->case_cochee[0]);
  Dlg_SaisieObligatoire(0, d->case_cochee[1]);
  filtre_en_cours() = d;
  Dlg_SurChangement(changer_filtre);
  Dlg_SurValidation(lire_filtre);
  const int32_t r = Dlg_Executer(titre, proprietaire);
  filtre_en_cours() = nullptr;
  return r == 1 ? 1 : 0;
}

}  // namespace

void ExportCD_Installer() {
  Commande_DefinirGestionnaire(610, commande_export);
  // The archive filter dialog asked before the export is shown by the dialog model.
  DialogueFiltre_DefinirExecuteur(executer_filtre);
}
