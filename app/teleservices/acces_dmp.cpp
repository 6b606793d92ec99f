/*
 * Asks the user for DMP access settings and search criteria and runs the patient access command,
 * keeping the results in the main profile. Each DMP_Dialogue function passes its rows to executer,
 * which blocks until the dialog closes; retenir copies the confirmed texts into the single static
 * Saisie, and the caller then turns them into codes or dates and stores them. DMP_AccesPatient
 * resets the access mode before it exchanges with the service, then chooses its questions from the
 * AUTORISATION state left in the profile. Since Saisie is shared, its values last only until the
 * next dialog starts.
 */
#include "acces_dmp.h"

#include <cctype>
#include <cstring>
#include <string>

#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "requete_dmp.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::coquille::kBoiteErreur;
using thelvane::coquille::kBoiteOuiNon;
using thelvane::coquille::kBoiteQuestion;
using thelvane::coquille::kReponseOui;

namespace {

// Each stored value is read from its field, at most 127 characters.
constexpr int64_t kTailleChamp = 128;
// Identifier of the first field of a dialog; the others follow in row order, so the second row of
// any dialog is 601.
constexpr int32_t kIdChamps = 600;
// A header value is kept to 31 characters, an INS-C number to 20 and its key to 2.
constexpr uint32_t kTailleEntete = 32;
constexpr uint32_t kTailleNumeroINSC = 21;
constexpr uint32_t kTailleCleINSC = 3;
constexpr uint32_t kTailleEtat = 80;
constexpr uint32_t kTailleIdentifiantPS = 9;

const char* profil() { return Chemin_ProfilPrincipal(); }
std::string lire(const char* section, const char* cle, uint32_t taille = 1024) {
  return Ini_LireCle(section, cle, "", profil(), taille);
}
// An empty value deletes the key.
void ecrire(const char* section, const char* cle, const std::string& valeur) {
  // A null value makes the Windows call remove the key, whereas an empty string would leave the
  // key present with nothing after it.
  WritePrivateProfileString(section, cle, valeur.empty() ? nullptr : valeur.c_str(), profil());
}
void standard(const char* cle, const std::string& valeur) { ecrire("Standard", cle, valeur); }

int32_t question(const char* texte, const char* titre) {
  return BoiteMessage(-1, texte, titre, kBoiteQuestion | kBoiteOuiNon) ==
                 kReponseOui
             ? 1
             : 0;
}

// The code of a list choice: column 1 of the row whose key is the text; "" (the key deleted)
// for an empty text or one that is no row's key.
std::string code_choix(const char* table, const std::string& texte) {
  if (texte.empty()) return {};
  char code[kTailleChamp] = {};
  // The row's own text is the search key, so with a row "Compte rendu" whose column 1 is 11490-0,
  // typing "Compte rendu" gives 11490-0.
  if (Table_Lire(texte.c_str(), texte.size(), 1, table, code, sizeof code) != 1) return {};
  return code;
}

// The key of the row whose column 1 is the code, shown in the field ("" when none).
std::string libelle_choix(const char* table, const std::string& code) {
  // Inverse of code_choix, needed because the profile holds the code while the field must show the
  // text the user can pick again.
  if (code.empty()) return {};
  char ligne[1024] = {};
  if (Table_ChercherParColonne(code.c_str(), 1, table, ligne, sizeof ligne) != 1) return {};
  return ligne;
}

// One row of the dialog: its label on the left, its field on the right.
struct Champ {
  const char* libelle;
  std::string valeur;
  bool obligatoire;
  const char* table;  // choices, or null
};

// The dialog's values as confirmed; empty when it was cancelled.
struct Saisie {
  bool confirme = false;
  // Four is the ceiling for the rows of a dialog: retenir, and the listes array in executer, are
  // sized to match.
  std::string valeurs[4];
};
// The dialog takes retenir as a plain function with no context argument, so the values travel back
// through this one static object.
Saisie& saisie() {
  static Saisie s;
  return s;
}

int32_t retenir(int64_t, int32_t, char** textes, int32_t nombre, int32_t, int32_t*, int32_t,
                int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                int32_t) {
  // Bounded both by the count received and by the size of valeurs; entries not reached stay empty
  // because executer has just reset them.
  for (int32_t i = 0; i < nombre && i < 4; ++i) {
    std::string v = textes[i] == nullptr ? "" : textes[i];
    // A text of 128 characters or more is cut to 127, which leaves room for the terminator in
    // buffers of kTailleChamp.
    if (v.size() >= static_cast<std::size_t>(kTailleChamp)) v.resize(kTailleChamp - 1);
    saisie().valeurs[i] = v;
  }
  saisie().confirme = true;
  return 1;
}

// Runs the dialog; true with the fields' texts in saisie() when confirmed.
bool executer(const char* titre, int32_t largeur, int32_t hauteur,
              std::initializer_list<Champ> champs) {
  // Clears the previous dialog's values and its confirme flag; without this a cancelled dialog
  // would look confirmed.
  saisie() = Saisie{};
  // Declared outside the loop so that the text behind each c_str() given to Dlg_SaisieListe is
  // still alive while the dialog runs. It also means that champs must not hold more than four
  // rows.
  std::string listes[4];
  Dlg_Effacer();
  Dlg_Taille(largeur, hauteur);
  const int32_t n = static_cast<int32_t>(champs.size());
  Dlg_Textes(n);
  Dlg_Saisies(n, kIdChamps);
  // Splits the width roughly in half. For a dialog 390 wide the label takes 181, the field starts
  // at 197 and is 183 wide, so it ends at 380 and leaves the same margin of 10 as on the left.
  const int32_t largeur_libelle = largeur / 2 - 14;
  int32_t i = 0;
  for (const Champ& c : champs) {
    const int32_t y = 8 + 20 * i;
    Dlg_Texte(i, c.libelle);
    Dlg_TextePosition(i, 10, y + 2, largeur_libelle, 8);
    Dlg_Saisie(i, c.valeur.c_str());
    Dlg_SaisieLongueurMax(i, static_cast<int32_t>(kTailleChamp - 1));
    Dlg_SaisieObligatoire(i, c.obligatoire ? 1 : 0);
    if (c.table != nullptr) {
      listes[i] = DMP_ListeChoix(c.table);
      Dlg_SaisieListe(i, listes[i].c_str());
    }
    Dlg_SaisiePosition(i, largeur_libelle + 16, y, largeur - largeur_libelle - 26, 12, i + 1);
    ++i;
  }
  Dlg_SurValidation(retenir);
  Dlg_Executer(titre, -1);
  return saisie().confirme;
}

// Stores a search date; false (after the box) when refused, the key then unchanged.
bool stocker_date(const char* cle, const std::string& texte, bool lot) {
  // An empty text comes back as an empty string, not as a refusal, so it goes on to standard() and
  // deletes the key.
  const std::optional<std::string> date = DMP_LireDateRecherche(texte, lot);
  if (!date) {
    BoiteMessage(-1, "Champ date incorrect", "Erreur de saisie", kBoiteErreur);
    return false;
  }
  standard(cle, *date);
  return true;
}

// Text offered in the Filtrage field at each opening, whatever Filtre holds; it has to be a key of
// Statdoc for code_choix to find its code.
std::string filtre_initial() {
  const std::string filtre = "Version à jour de la fiche d’un document"_w1252.c_str();
  return filtre;
}

// A key of the patient file: its unaccented form in [Beneficiaire], else the accented one in
// [Bénéficiaire].
std::string lire_patient(const char* cle, const char* cle_accentuee, uint32_t taille) {
  const std::string patient = Chemin_FichierInterfaceTexte("Patient.par");
  std::string v = Ini_LireCle("Beneficiaire", cle, "", patient.c_str(), taille);
  // The section and the key change together: an accented key under [Beneficiaire] is not looked
  // for. When both forms are missing the result is empty.
  if (v.empty()) {
    const std::string section = "Bénéficiaire"_w1252.c_str();
    v = Ini_LireCle(section.c_str(), cle_accentuee, "", patient.c_str(), taille);
  }
  return v;
}

// Guards the number conversions below, which throw on text without digits. The cast matters
// because isdigit is undefined for negative char values, such as accented CP1252 letters where
// char is signed.
bool chiffres(std::string_view t) {
  for (char c : t)
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  return !t.empty();
}

}  // namespace

// Three outcomes must be kept apart: an empty string (delete the key), a value to store, and
// nullopt (refuse). Example: "05/03/21" splits at positions 2 and 5 into 05, 03 and 21; 21 is
// below 50, so the year is 2021 and the result 20210305, or 202103050800 when lot is true.
std::optional<std::string> DMP_LireDateRecherche(std::string_view texte, bool lot) {
  if (texte.empty()) return std::string{};
  // Four characters can only be a year here, as the shortest full date has eight. The year is
  // returned without the "0800" suffix even when lot is true.
  if (texte.size() == 4) {
    if (!chiffres(texte)) return std::nullopt;
    const int annee = std::stoi(std::string(texte));
    if (annee < 1901 || annee > 2099) return std::nullopt;
    return std::string(texte);
  }
  // JJ/MM/AA or JJ/MM/AAAA: a four-digit year is kept as typed; only a two-digit one pivots.
  const std::size_t a = texte.find('/');
  // With no first slash b is npos as well, so the single test that follows covers both missing
  // separators.
  const std::size_t b = a == std::string_view::npos ? a : texte.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view jour = texte.substr(0, a), mois = texte.substr(a + 1, b - a - 1),
                         an = texte.substr(b + 1);
  // Day and month need exactly two digits, so "5/3/21" is refused. A third slash would fall inside
  // an and fail the digit test.
  if (jour.size() != 2 || mois.size() != 2 || !chiffres(jour) || !chiffres(mois) || !chiffres(an))
    return std::nullopt;
  std::string annee;
  if (an.size() == 4) {
    annee = an;
  } else if (an.size() == 2) {
    annee = (std::stoi(std::string(an)) < 50 ? "20" : "19") + std::string(an);
  } else {
    return std::nullopt;
  }
  std::string date = annee + std::string(mois) + std::string(jour);
  // By now date is exactly eight digits, so the conversion cannot throw or overflow. This check is
  // what rejects 31/02/2021 or month 13.
  if (DateNumeriqueValide(std::stoull(date)) == 0) return std::nullopt;
  if (lot) date += "0800";
  return date;
}

std::string DMP_MontrerDateRecherche(std::string_view stockee) {
  if (stockee.size() <= 4) return std::string(stockee);
  // Keeping eight characters drops the "0800" of a submission-set date. DateFrom is shared by both
  // searches, so 202103050800 is shown as 05/03/2021 and the document search stores it again as
  // 20210305.
  const std::string t(stockee.substr(0, 8));
  if (t.size() < 8) return std::string(stockee);
  return t.substr(6, 2) + "/" + t.substr(4, 2) + "/" + t.substr(0, 4);
}

std::string DMP_ListeChoix(const char* table) {
  std::string liste;
  bool dedans = false;
  char cle[1024];
  // Rows are numbered from 1 and positioned explicitly before each read. The loop ends at "#FIN"
  // or at the first row that cannot be read, which also covers a table that does not exist.
  for (uint32_t ligne = 1;; ++ligne) {
    Table_PositionnerLigne(ligne);
    if (Table_LireLigne(0, table, cle, sizeof cle) != 1) break;
    if (std::strcmp(cle, "#DEBUT") == 0) {
      dedans = true;
    } else if (std::strcmp(cle, "#FIN") == 0) {
      break;
    } else if (dedans && cle[0] != '\0') {
      if (!liste.empty()) liste += '+';
      liste += cle;
    }
  }
  return liste;
}

void DMP_ReinitialiserAcces() {
  ecrire("DMP", "Envelope", "");
  const std::string normal = "Accès normal"_w1252.c_str();
  standard("Acces", normal);
  standard("Motif", "");
}

void DMP_EcrireEnteteBeneficiaire(int64_t fenetre) {
  std::string t = "Demande effectuée pour le bénéficiaire : "_w1252.c_str();
  const std::string insc = lire("Standard", "INSC", kTailleEntete);
  if (!insc.empty()) {
    t += insc;
  } else {
    const std::string section = "Bénéficiaire"_w1252.c_str();
    const std::string prenom = "Prénom"_w1252.c_str();
    t += lire(section.c_str(), "Nom", kTailleEntete) + " " +
         lire(section.c_str(), prenom.c_str(), kTailleEntete);
  }
  t += "\n";
  // Motif alone decides on the warning line; the Acces key is not consulted.
  if (!lire("Standard", "Motif").empty())
    t += ">> Accès au DMP du patient en mode Bris de Glace - ce mode ne peut être qu'exceptionnel !\n"_w1252.c_str();
  Fen_AjouterChaine(fenetre, t.c_str());
}

int32_t DMP_DialogueINSC() {
  if (!executer("Définition INS-C"_w1252.c_str(), 196, 50,
                {{"INS-C du patient (20 car.) :", lire("Standard", "INSC"), true, nullptr}}))
    return 0;
  standard("INSC", saisie().valeurs[0]);
  return 1;
}

int32_t DMP_DialogueCadreExercice() {
  std::string titre = "Paramétrages pour la situation d'exercice PS numéro "_w1252.c_str();
  titre += lire("PS", "Identifiant", kTailleIdentifiantPS);
  if (!executer(titre.c_str(), 200, 50, {{"Cadre d'exercice :", "", true, "Cadresex"}})) return 0;
  // The field is mandatory, but a text that matches no row still yields an empty code, which
  // deletes the key while the dialog returns 1.
  standard("Cadre_exercice", code_choix("Cadresex", saisie().valeurs[0]));
  return 1;
}

int32_t DMP_DialogueAutorisation() {
  const char* action = "Action à réaliser :"_w1252.c_str();
  const char* role = "Rôle du PS :"_w1252.c_str();
  if (!executer("Autorisation d'accès à un DMP"_w1252.c_str(), 200, 70,
                {{action, "", true, "Actions"}, {role, "", false, "Roles"}}))
    return 0;
  standard("Autorisation_action", code_choix("Actions", saisie().valeurs[0]));
  standard("Autorisation_role", code_choix("Roles", saisie().valeurs[1]));
  return 1;
}

int32_t DMP_DialogueMotif() {
  if (!executer("Motif accès bris de glace"_w1252.c_str(), 190, 50, {{"Motif :", "", true, nullptr}}))
    return 0;
  standard("Motif", saisie().valeurs[0]);
  return 1;
}

int32_t DMP_DialogueRechercheDocuments() {
  if (!executer("Recherche de documents sur un DMP", 390, 110,
                {{"Type du document :", libelle_choix("Typecode", lire("Standard", "TypeCode")),
                  false, "Typecode"},
                 {"Entre le :", DMP_MontrerDateRecherche(lire("Standard", "DateFrom")), false,
                  nullptr},
                 {"Et le :", DMP_MontrerDateRecherche(lire("Standard", "DateTo")), false, nullptr},
                 {"Filtrage :", filtre_initial(), true, "Statdoc"}}))
    return 0;
  const Saisie s = saisie();
  standard("TypeCode", code_choix("Typecode", s.valeurs[0]));
  bool accepte = stocker_date("DateFrom", s.valeurs[1], false);
  // The call stands to the left of && so that DateTo is processed even when DateFrom was refused.
  // With the operands swapped, a bad first date would stop a good second one from being stored.
  accepte = stocker_date("DateTo", s.valeurs[2], false) && accepte;
  // Type and filter are stored whatever became of the dates; a result of 0 therefore does not mean
  // that nothing changed.
  standard("Filtre", code_choix("Statdoc", s.valeurs[3]));
  return accepte ? 1 : 0;
}

int32_t DMP_DialogueRechercheLots() {
  if (!executer("Recherche de documents sur un DMP par lot soumis", 290, 70,
                {{"Depuis le :", DMP_MontrerDateRecherche(lire("Standard", "DateFrom")), true,
                  nullptr},
                 {"Filtrage :", filtre_initial(), true, "Statdoc"}}))
    return 0;
  const Saisie s = saisie();
  // Passing true adds the time to a full date, so 05/03/21 is stored as 202103050800.
  const bool accepte = stocker_date("DateFrom", s.valeurs[0], true);
  standard("Filtre", code_choix("Statdoc", s.valeurs[1]));
  return accepte ? 1 : 0;
}

int32_t DMP_AccesPatient(int64_t fenetre) {
  if (DMP_PreparerResultat(fenetre) == 0) return 0;
  // Done before the exchange so that the reason of an earlier emergency access does not carry over
  // to this patient's request.
  DMP_ReinitialiserAcces();

  const std::string numero = lire_patient("Numero_INSC", "Numéro_INSC"_w1252.c_str(), kTailleNumeroINSC);
  const std::string cle = lire_patient("Cle_INSC", "Clé_INSC"_w1252.c_str(), kTailleCleINSC);
  // Both parts are required: 20 characters of number and 2 of key make the 22 stored. If either is
  // missing, INSC keeps its present value.
  if (!numero.empty() && !cle.empty()) standard("INSC", numero + cle);

  // The state judged is the one of this answer: a value left by an earlier answer goes first.
  standard("AUTORISATION", "");
  if (DMP_EchangerService(fenetre, ServiceDMP::TestExistence) == 0) return 0;

  const std::string etat = lire("Standard", "AUTORISATION", kTailleEtat);
  // The comparison is exact, case included: "valide" is not accepted and leads to the emergency
  // access question below.
  if (etat == "VALIDE") return 1;
  bool poser = false;
  if (etat == "EXPIRE")
    poser = question("Voulez-vous poser une nouvelle autorisation sur le DMP ?",
                     "Autorisation expirée sur le DMP"_w1252.c_str()) != 0;
  else if (etat == "NON_EXISTE")
    poser = question("Voulez-vous poser une autorisation sur le DMP ?",
                     "Pas d'autorisation sur le DMP") != 0;
  if (poser) {
    // Setting an authorisation takes a second agreement, about the patient's consent. "Non" here
    // ends the command with 1, without a request and without offering emergency access.
    if (question("Confirmez-vous que le patient considéré ou son réprésentant légal vous a autorisé à accéder à son DMP ?"_w1252.c_str(),
                 "Autorisation d'accès"_w1252.c_str()) == 0)
      return 1;
    Fen_AjouterChaine(fenetre, "\n\nAjout d'une autorisation DMP :");
    if (DMP_DialogueAutorisation() == 0) return 0;
    DMP_EchangerService(fenetre, ServiceDMP::Autorisation);
    return 1;
  }
  // Reached when the user declined to set an authorisation, and for any state other than the three
  // tested above, an empty one included.
  if (question("Voulez-vous accéder en mode Bris de Glace au DMP ?",
               "Accès exceptionnel sans autorisation sur le DMP") == 0)
    return 1;
  DMP_DialogueMotif();
  // Deletes the key, since its absence is what marks exceptional access; the next
  // DMP_ReinitialiserAcces writes it back.
  standard("Acces", "");
  return 1;
}
