// Care-sheet control and practitioner information answers: the control and pricing of an
// electronic care sheet (SE_RepSEFIControlerTarifer, with section SEFi and the answer body
// saved as Fds.xml in the interface directory), its validation (SE_RepSEFIValider), and the
// information on a health professional or a care structure (EXPOLPSTRANSP_INFOPS*).
#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "fichier_atomique.h"
#include "reponses_lecture.h"
#include "reponses_xml.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Turns four kinds of answer into readable text: care sheet control, care sheet validation, and
// information on a practitioner or on a structure. ecrire_feuilles_soins runs the four writers in
// turn, and each tests its own paths, so a writer whose paths are absent adds nothing. The control
// also appends section SEFi, with lists that hold one member per service, and saves the inner
// content of its element to disk. The services are read by scope: one is entered, its items are
// looked up inside it, and the scope is reset after the loop.
const std::string CONTROLE = "Envelope|Body|SE_RepSEFIControlerTarifer";
const std::string S = CONTROLE + "|FEUILLEDESOINS|";
// The fingerprint lies beside the care sheet in the answer, not inside it, so it cannot be built
// from S.
const std::string EMPREINTE = CONTROLE + "|ENVELOPPETECHNIQUE|IDEmpreinte";
const std::string P = S + "SEANCE|PRESTATION|";
const std::string V = "Envelope|Body|SE_RepSEFIValider|FEUILLEDESOINS|";
const std::string PS = "Envelope|Body|EXPOLPSTRANSP_INFOPSINDIVIDU|PARTENAIREDESANTE|";
const std::string Q = "Envelope|Body|EXPOLPSTRANSP_INFOPSSTRUCTURE|PARTENAIREDESANTE|";

// The control's body holds the insured person's care: the copy is the practitioner's alone.
constexpr mode_t kModeFds = 0600;

// The items of the readable analysis of one service, each with the text that follows it.
struct Article {
  // Relative to P, both here and in kListes. The registration function walks the same two tables,
  // so a new row is registered and written without further change.
  const char* chemin;
  const char* avant;
  const char* apres;
  bool plie;
};
// Row order is the order in which the items are tried. With a code G and amounts 25.00, 17.50 and
// 7.50 at the same rank, and no diagnostic, the line reads "> G : 25.00  17.50 7.50 ".
const Article kAnalyse[] = {
    {"DIAGNOSTIC|Code", "Erreur : ", " ", false},
    {"DIAGNOSTIC|Libelle", "", " ", true},
    {"Code", "", " : ", false},
    {"MntFacture", "", "  ", false},
    {"CONDITIONDEREMBOURSEMENTAMO|MntRemboursable", "", " ", false},
    {"CONDITIONDEREMBOURSEMENTAMC|MntRemboursable", "", " ", false},
};

// The keys that list the services, one member per service joined by '+'.
const struct {
  const char* cle;
  const char* chemin;
} kListes[] = {
    {"Date", "Date"},
    {"Code", "Code"},
    {"Montant_honoraires", "MntFacture"},
    {"PU", "DETAILPRESTATION|ELEMENTSTARIFAIRES|PU"},
    {"Base_remboursement", "DETAILPRESTATION|ELEMENTSTARIFAIRES|BaseRemboursement"},
    {"Nature_assurance", "CONDITIONDEREMBOURSEMENTAMO|NatureAssurance"},
    {"Taux", "CONDITIONDEREMBOURSEMENTAMO|Taux"},
    {"Montant_remboursable_AMO", "CONDITIONDEREMBOURSEMENTAMO|MntRemboursable"},
    {"Montant_remboursable_AMC", "CONDITIONDEREMBOURSEMENTAMC|MntRemboursable"},
};

void entrer_prestation(LectureReponse& l, int32_t w) {
  // The read selects service w, from 1 to the count of this same path, and its result is not
  // needed. It must come just before entrer_portee, which takes the scope from it.
  l.valeur(P + "*", w);
  l.entrer_portee();
}

void erreur_lisible(LectureReponse& l, const std::string& base) {
  // The base is a prefix ending in '|', S or V here. Callers test the diagnostic code first; the
  // label is written without a test.
  l.texte("\nErreur : ");
  l.brut(l.valeur(base + "DIAGNOSTIC|Code"));
  l.texte(" - ");
  l.plie(l.valeur(base + "DIAGNOSTIC|Libelle"));
  l.texte("\n");
}

// The inner content of the control element, bytes unchanged, as Fds.xml of the interface
// directory; skipped when the answer has none or the file cannot be written.
void enregistrer_fds(LectureReponse& l) {
  const std::string_view reponse = l.reponse();
  // No context object links these calls, so the extraction state is held outside this function and
  // two extractions must not be interleaved. The order is start, parse with both callbacks, fetch
  // the result, then end.
  ExtraitXML_ContenuDebut(CONTROLE.c_str());
  ParcourirTexteXML(reponse.data(), reponse.size(), 0, ExtraitXML_ContenuBalise,
                    ExtraitXML_ContenuTexte);
  const ResultatExtractionXML* r = ExtraitXML_Resultat();
  // The size is signed and must be checked before the cast, which would turn a negative value into
  // a huge length. A size of zero passes and gives an empty file.
  if (r != nullptr && r->octets != nullptr && r->taille >= 0) {
    char chemin[4096];
    Chemin_FichierInterface("Fds.xml", chemin, sizeof chemin);
    namespace pf = thelvane::plateforme;
    pf::remplacer_fichier(chemin, std::string_view(r->octets, static_cast<std::size_t>(r->taille)),
                          pf::mode_sous_masque(kModeFds));
  }
  // Comes after the write, which still uses the extracted bytes, and runs whether or not there was
  // a result.
  ExtraitXML_ContenuFin();
}

void ecrire_controle(LectureReponse& l) {
  // This one flag governs the readable date, the date key in the section, the section heading
  // before the lists and the saving of Fds.xml.
  const bool recevable = l.present(S + "DateAppelRecevabilite");
  if (recevable) {
    l.texte("Réponse : \nDate réponse : "_w1252);
    l.brut(l.valeur(S + "DateAppelRecevabilite"));
    l.texte("\n");
  }
  if (l.present(S + "DIAGNOSTIC|Code")) erreur_lisible(l, S);
  if (l.present(S + "CLAUSE|Texte")) {
    l.texte("\nClause : ");
    l.plie(l.valeur(S + "CLAUSE|Texte"));
    l.texte("\n");
  }
  if (l.present(EMPREINTE)) {
    l.texte("\nEmpreinte de DRS : ");
    l.plie(l.valeur(EMPREINTE));
    l.texte("\n");
  }
  const int32_t n = l.nombre(P + "*");
  if (n > 0) {
    l.texte("\nAnalyse des prestations :\n");
    for (int32_t w = 1; w <= n; ++w) {
      l.texte("> ");
      entrer_prestation(l, w);
      // Ranks count the values of a path over the whole answer, not per service. If only the third
      // service has a diagnostic, its code is rank 1, so trying rank w alone would miss it; the
      // scope test keeps the values of service w.
      for (int32_t k = 1; k <= n; ++k)
        for (const auto& a : kAnalyse)
          if (const char* v = l.dans_portee(P + a.chemin, k)) {
            l.texte(a.avant);
            a.plie ? l.plie(v) : l.brut(v);
            l.texte(a.apres);
          }
      l.texte("\n");
    }
    l.initialiser_portee();
  }

  if (l.present(S + "DIAGNOSTIC|Code")) {
    l.texte("\n[SEFi]\nErreur=");
    l.brut(l.valeur(S + "DIAGNOSTIC|Code"));
  }
  if (recevable) {
    l.texte("\n[SEFi]\nDate_recevabilite=");
    l.brut(l.valeur(S + "DateAppelRecevabilite"));
  }
  if (l.present(S + "COUVERTUREAMO|GrandRegime")) {
    l.texte("\nCode_régime="_w1252);
    l.brut(l.valeur(S + "COUVERTUREAMO|GrandRegime"));
    l.texte("\nCaisse_gestionnaire=");
    l.brut(l.valeur(S + "COUVERTUREAMO|CaisseGestionnaire"));
    l.texte("\nCentre_gestionnaire=");
    l.brut(l.valeur(S + "COUVERTUREAMO|CentreGestionnaire"));
    l.texte("\n");
  }
  // The date block above has already opened the section when the flag is set, so the heading is
  // added only without it.
  if (n > 0) {
    if (!recevable) l.texte("\n[SEFi]");
    for (const auto& c : kListes) {
      l.texte("\n");
      l.texte(c.cle);
      l.texte("=");
      // The '+' is written even when a service lacks the item, so member w belongs to service w in
      // each of the lists.
      for (int32_t w = 1; w <= n; ++w) {
        if (w > 1) l.texte("+");
        entrer_prestation(l, w);
        const auto [premier, dernier] = l.plage_dans_portee(P + c.chemin);
        for (int32_t k = premier; k <= dernier; ++k) l.brut(l.dans_portee(P + c.chemin, k));
      }
    }
    // Clears the scope of the last service before the fingerprint is read.
    l.initialiser_portee();
  }
  if (l.present(EMPREINTE)) {
    l.texte("\nEmpreinte=");
    l.plie(l.valeur(EMPREINTE));
    l.texte("\n");
  }
  if (recevable) enregistrer_fds(l);
}

void ecrire_validation(LectureReponse& l) {
  if (l.present(V + "DateValidation")) {
    l.texte("Réponse : \nDate validation : "_w1252);
    l.brut(l.valeur(V + "DateValidation"));
  }
  if (l.present(V + "Identifiant")) {
    l.texte("\nFSE : ");
    l.brut(l.valeur(V + "Identifiant"));
  }
  if (l.present(V + "Lot")) {
    l.texte("\nLot : ");
    l.brut(l.valeur(V + "Lot"));
  }
  // The error is given twice on purpose of form: code and label as a sentence, then the code alone
  // as a key of section SEFi.
  if (l.present(V + "DIAGNOSTIC|Code")) {
    erreur_lisible(l, V);
    l.texte("\n[SEFi]\nErreur=");
    l.brut(l.valeur(V + "DIAGNOSTIC|Code"));
  }
}

// "<texte><value>" when the path has a value.
void ligne(LectureReponse& l, const std::string& chemin, std::string_view texte) {
  if (!l.present(chemin)) return;
  l.texte(texte);
  l.brut(l.valeur(chemin));
}

void ecrire_professionnel(LectureReponse& l) {
  if (l.present(PS + "PRESTATAIRE|NomFamille")) l.texte("Réponse : "_w1252);
  ligne(l, PS + "CodeSpe", "\nCode spécialité : "_w1252);
  ligne(l, PS + "PRESTATAIRE|Numero", "\nNuméro : "_w1252);
  ligne(l, PS + "PRESTATAIRE|NomFamille", "\nNom : ");
  ligne(l, PS + "PRESTATAIRE|Prenom", "\nPrénom : "_w1252);
}

void ecrire_structure(LectureReponse& l) {
  if (l.present(Q + "RaisonSociale")) l.texte("Réponse : "_w1252);
  ligne(l, Q + "RaisonSociale", "\nRaison sociale : ");
  ligne(l, Q + "CodeSpe", "\nCode spécialité : "_w1252);
  const std::string adresse = Q + "STRUCTURE|Adresse|";
  // The street name decides for the whole line. Number, type and name are then written together,
  // as in "12, RUE" followed by the name.
  if (l.present(adresse + "NomVoie")) {
    l.texte("\nVoie : ");
    l.brut(l.valeur(adresse + "NumeroVoie"));
    l.texte(", ");
    l.brut(l.valeur(adresse + "TypeVoie"));
    l.texte(" ");
    l.brut(l.valeur(adresse + "NomVoie"));
  }
  ligne(l, adresse + "CodePostal", "\nCode postal : ");
  ligne(l, adresse + "Localite", "\nLocalité : "_w1252);
  ligne(l, adresse + "NomPays", "\nPays : ");
}

}  // namespace

void surveiller_feuilles_soins(std::vector<std::string>& c) {
  for (const char* s : {"DateAppelRecevabilite", "DIAGNOSTIC|Code", "DIAGNOSTIC|Libelle",
                        "CLAUSE|Texte", "SEANCE|PRESTATION|*", "COUVERTUREAMO|GrandRegime",
                        "COUVERTUREAMO|CaisseGestionnaire", "COUVERTUREAMO|CentreGestionnaire"})
    c.push_back(S + s);
  c.push_back(EMPREINTE);
  // Four service paths, the code, the billed amount and the two reimbursable amounts, stand in
  // both tables and are appended twice, so the receiver of the list must accept duplicates.
  for (const auto& a : kAnalyse) c.push_back(P + a.chemin);
  for (const auto& k : kListes) c.push_back(P + k.chemin);
  for (const char* s : {"DateValidation", "Identifiant", "Lot", "DIAGNOSTIC|Code",
                        "DIAGNOSTIC|Libelle"})
    c.push_back(V + s);
  for (const char* s : {"PRESTATAIRE|NomFamille", "CodeSpe", "PRESTATAIRE|Numero",
                        "PRESTATAIRE|Prenom"})
    c.push_back(PS + s);
  for (const char* s : {"RaisonSociale", "CodeSpe", "STRUCTURE|Adresse|NomVoie",
                        "STRUCTURE|Adresse|NumeroVoie", "STRUCTURE|Adresse|TypeVoie",
                        "STRUCTURE|Adresse|CodePostal", "STRUCTURE|Adresse|Localite",
                        "STRUCTURE|Adresse|NomPays"})
    c.push_back(Q + s);
}

void ecrire_feuilles_soins(LectureReponse& l) {
  ecrire_controle(l);
  ecrire_validation(l);
  ecrire_professionnel(l);
  ecrire_structure(l);
}

}  // namespace thelvane::teleservices
