#include "impression.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "beneficiaire_courant.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "ressources.h"

using namespace thelvane::cp1252;

namespace {

// Half-millimetres of the A4 page handed to a page handler.
constexpr int32_t kLargeurPage = 420;
constexpr int32_t kHauteurPage = 594;
constexpr int64_t kFenetreRapport = -1;
// The highest number a print's file name takes beside a file of the same name.
constexpr int kNumeroImpressionMaximum = 9999;

// The opening of every document: header, catalog (open action 0, layout 0), outlines,
// procedure set.
DocumentPDF* ouvrir_document() {
  DocumentPDF* doc = EcrireHeaderPDF(NouveauDocumentPDF());
  doc = EcrireCatalogPDF(doc, 0, 0);
  doc = EcrireOutlinesPDF(doc);
  return EcrireProcSetPDF(doc);
}

// The closing: pages with one font in the millimetre scale, the font, the cross-reference
// section, and the file.
int32_t fermer_document(DocumentPDF* doc, const std::string& chemin) {
  doc = EcrirePagesPDF(doc, 1, 'm');
  doc = AjouterPolicePDF(doc, "Helvetica", "F1");
  doc = EcrireXrefPDF(doc);
  doc = EcrireTrailerPDF(doc);
  doc = EcrireStartxrefPDF(doc);
  return EnregistrerDocumentPDF(doc, chemin.c_str());
}

// Pages follow one another while `page` answers above 0 and the document takes another page
// (a 100th page is refused: the print ends there, with the pages it has). Answers the last
// answer of `page`, or 0 when the document was lost.
template <typename Page>
int32_t imprimer_pages(DocumentPDF*& doc, Page page) {
  for (int32_t n = 1;; ++n) {
    doc = DebutFluxPagePDF(doc, n);
    if (doc == nullptr) return 0;
    const int32_t suite = page(doc);
    doc = FinFluxPagePDF(doc, n);
    if (doc == nullptr) return 0;
    if (suite <= 0) return suite;
    doc = AjouterPagePDF(doc);
    if (doc == nullptr) return 0;
    if (doc->nombre_pages == n) return 0;
  }
}

int32_t imprimer_fenetre(int64_t fenetre, int32_t mode, const std::string& chemin) {
  Impression_DefinirMode(mode);
  DocumentPDF* doc = ouvrir_document();
  if (doc == nullptr) return 0;
  DocumentPDF_DefinirCourant(doc);
  int32_t premiere = 0;
  const int32_t fin = imprimer_pages(doc, [&](DocumentPDF* d) {
    premiere = RemplirPagePDF(fenetre, d, premiere);
    return premiere;
  });
  if (fin < 0) {
    LibererDocumentPDF(doc);
    return fin;
  }
  return fermer_document(doc, chemin);
}

// Replaces the 3rd and 6th characters (the separators of JJ/MM/...) by blanks, when present.
void blanchir_separateurs(std::string& date) {
  for (const std::size_t i : {std::size_t{2}, std::size_t{5}})
    if (i < date.size()) date[i] = ' ';
}

std::string repertoire_impressions() {
  char interface[1024];
  Chemin_RepertoireInterface(interface, sizeof interface);
  char repertoire[1024];
  GetPrivateProfileString(Ini_SectionRepertoires(), "Impressions", interface, repertoire,
                          sizeof repertoire, Chemin_ProfilPrincipal());
  std::string r = repertoire;
  if (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

std::string nom_fichier(const char* prefixe) {
  std::string naissance = std::string(BeneficiaireCourant_Naissance()).substr(0, 12);
  blanchir_separateurs(naissance);

  char date[9];
  const std::string aujourdhui = std::string(DateHeureCourante()).substr(0, 8);
  GetPrivateProfileString(Ini_SectionParametres(), "Date_du_jour", aujourdhui.c_str(), date,
                          sizeof date, Chemin_ProfilPrincipal());
  std::string jour = date;
  blanchir_separateurs(jour);

  std::string nom = std::string(prefixe != nullptr ? prefixe : "") + "_" +
                    BeneficiaireCourant_Nom() + "_" + BeneficiaireCourant_Prenom() + "_" +
                    naissance + "_" + BeneficiaireCourant_Immatriculation() + "_" + jour + ".pdf";
  // The fields come from cards and records: they never lead the file out of its directory.
  for (char& c : nom)
    if (c == '/' || c == '\\') c = ' ';
  return nom;
}

// A print's path: the composed name, or, when a file of that name is there already (the
// same patient's print of the same kind earlier that day, or prints without a patient), the
// first free "<name>_<n>.pdf" from 2 on: no print replaces the file of another.
std::string chemin_impression(const char* prefixe) {
  return repertoire_impressions() + "/" + nom_fichier(prefixe);
}

std::string chemin_libre(const char* prefixe) {
  const std::string chemin = chemin_impression(prefixe);
  struct stat s{};
  if (lstat(chemin.c_str(), &s) != 0) return chemin;
  const std::string base = chemin.substr(0, chemin.size() - 4);  // without ".pdf"
  for (int n = 2; n <= kNumeroImpressionMaximum; ++n) {
    std::string autre = base + "_" + std::to_string(n) + ".pdf";
    if (lstat(autre.c_str(), &s) != 0) return autre;
  }
  return chemin;
}

struct Rapport {
  Rapport_Fonction remplir = nullptr;
  Rapport_Fonction apres = nullptr;
  Rapport_Rappel rappel = nullptr;
  std::string titre;
  std::string menu;
  bool en_cours = false;
};

Rapport& rapport() {
  static Rapport r;
  return r;
}

int32_t executer_rapport(Rapport_Fonction remplir, const char* titre, const char* menu,
                         Rapport_Fonction apres, Rapport_Rappel rappel, bool imprimer) {
  Rapport& r = rapport();
  r.remplir = remplir;
  r.apres = apres;
  r.rappel = rappel;
  r.titre = titre != nullptr ? titre : "";
  r.menu = menu != nullptr ? menu : "";
  r.en_cours = true;
  Fen_Ouvrir(kFenetreRapport);
  if (remplir != nullptr) remplir(kFenetreRapport);
  if (imprimer) ImprimerFenetrePDF(kFenetreRapport, "Tab", 1);
  if (apres != nullptr) apres(kFenetreRapport);
  Fen_Fermer(kFenetreRapport);
  return 1;
}

}  // namespace

int32_t ImprimerDocumentPDF(int64_t fenetre, int32_t mode) {
  char chemin[1024];
  Chemin_FichierInterface("Document.pdf", chemin, sizeof chemin);
  return imprimer_fenetre(fenetre, mode, chemin);
}

int32_t ImprimerFenetrePDF(int64_t fenetre, const char* prefixe, int32_t mode) {
  return imprimer_fenetre(fenetre, mode, chemin_libre(prefixe));
}

int32_t ImprimerPagesPDF(const char* prefixe, PagePDF_Fonction fonction, void* argument) {
  if (fonction == nullptr) return 0;
  Impression_DefinirMode(0);
  DocumentPDF* doc = ouvrir_document();
  if (doc == nullptr) return 0;
  DocumentPDF_DefinirCourant(doc);
  imprimer_pages(doc, [&](DocumentPDF* d) {
    Dessin_ModePdf(1);
    const int32_t suite = fonction(d, argument, kLargeurPage, kHauteurPage);
    Dessin_ModePdf(0);
    return suite;
  });
  return fermer_document(doc, chemin_libre(prefixe));
}

void Impression_CheminFichier(const char* prefixe, char* tampon, std::size_t taille) {
  if (tampon == nullptr || taille == 0) return;
  const std::string chemin = chemin_impression(prefixe);
  const std::size_t n = std::min(chemin.size(), taille - 1);
  std::memcpy(tampon, chemin.data(), n);
  tampon[n] = '\0';
}

int32_t Rapport_Executer(Rapport_Fonction remplir) {
  return executer_rapport(remplir, nullptr, nullptr, nullptr, nullptr, true);
}

int32_t Rapport_ExecuterAvecSuite(Rapport_Fonction remplir, const char* titre, const char* menu,
                                  Rapport_Fonction apres, Rapport_Rappel rappel) {
  return executer_rapport(remplir, titre, menu, apres, rappel, true);
}

int32_t Rapport_ExecuterSansImpression(Rapport_Fonction remplir, const char* titre,
                                       const char* menu, Rapport_Fonction apres,
                                       Rapport_Rappel rappel) {
  return executer_rapport(remplir, titre, menu, apres, rappel, false);
}

int32_t Rapport_Remplir(int64_t fenetre) {
  Fen_Ouvrir(fenetre);
  if (rapport().remplir != nullptr) rapport().remplir(fenetre);
  return 1;
}

int32_t Rapport_Terminer(int64_t fenetre) {
  if (rapport().apres != nullptr) rapport().apres(fenetre);
  Fen_Fermer(fenetre);
  return 1;
}

int Rapport_EnCours() { return rapport().en_cours ? 1 : 0; }

void Rapport_ReinitialiserPourTests() { rapport() = Rapport{}; }
