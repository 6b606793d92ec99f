// Complementary-insurer answers: the AMC directory's searchResponse (section SELAMC), the rights
// and instructions ReponseIdb (section IDB) and the commitment ReponseClc (section CLC).
//
// The rights and commitment answers are signed (XML signature inside the answer element). Beside
// their keys the decoder writes, in the interface directory and 0600 (personal data):
//   ReponseIdb.xml / ReponseClc.xml  the Body's content without the Signature element,
//                                    re-serialised with "urn:amc:med" declared on its first element
//   KeyInfo.xml, SignedInfo.xml      those elements, with the XML Signature namespace declared
//   CertAMC.der                      the signer's certificate
//   ReponseIdb_recue.xml / ...Clc... the answer as received, byte for byte: the re-serialised
//                                    copies lose blanks and declarations, so the signature's
//                                    digests are recomputed over this one (verification_amc.*)
// A file that cannot be written is skipped; the keys are written all the same.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "reponses_lecture.h"
#include "reponses_xml.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Paths are element names joined by '|'; those that end in a bar are prefixes to which a leaf name
// is appended. The strings are built at start-up in the order written, so a path must stay below
// the ones it is made from: ITEM needs Z, CONSIGNES needs I, ACTE_FACTURE needs M.
const std::string Z = "Envelope|Body|searchResponse|searchResult|";
const std::string ITEM = Z + "resultats|item|";
const std::string I = "Envelope|Body|ReponseIdb|";
const std::string M = "Envelope|Body|ReponseClc|";
// The answer elements' attributes Id and versionTable.
const std::string I_ID = "Envelope|Body|ReponseIdb||Id";
const std::string I_VERSION = "Envelope|Body|ReponseIdb||versionTable";
// The presence of the Id attribute decides whether a signed answer gets its section and its files;
// without it only readable lines are written, and for a commitment the lists of its acts.
const std::string M_ID = "Envelope|Body|ReponseClc||Id";
const std::string M_VERSION = "Envelope|Body|ReponseClc||versionTable";
const std::string CONSIGNES = I + "Prestation|Consignes|";
const std::string ACTE_FACTURE = M + "Prestation|ListeActesFactures|ActeFacture|";

constexpr mode_t kModeFichiersAMC = 0600;
constexpr const char* kEspaceAMC = "urn:amc:med";
// An element cut out of the answer leaves behind the namespaces declared on its parents, so the
// rewriting puts this one back on KeyInfo and SignedInfo.
constexpr const char* kEspaceSignature = "http://www.w3.org/2000/09/xmldsig#";

// The three instruction targets of a rights answer: element under Consignes, readable header.
struct Cible {
  const char* element;
  std::string_view entete;
};
// The readable text, the section and the list of watched paths all walk this table, and its order
// is the order of the output. An element may be several steps deep, as ListeActes|Acte.
const Cible kCibles[] = {
    {"Domaine", "\nDomaine : "},
    {"ListeActes|Acte", "\nActe : "},
    {"ListeCategoriesSoins|CategorieSoins", "\nCatégorie de soins : "_w1252},
};
struct Cas {
  // Ends both the element name (ConsigneSd) and the section's key names (Action...Sd), so a change
  // here moves both.
  const char* suffixe;
  std::string_view libelle;
};
const Cas kCas[] = {
    {"Sd", "\nAction cas sans dépassement : "_w1252},
    {"Ad", "\nAction cas avec dépassement : "_w1252},
    {"Hc", "\nAction cas hors connexion : "_w1252},
};
// The parameters in the order written, with their marker number (Plafond is marker 1).
struct Parametre {
  // Serves as the element name under Params and as the word shown in the readable list.
  const char* nom;
  int marqueur;
};
// encodage_parametres writes the ceiling apart and recognises it by marker 1, so no other entry
// may take that number.
const Parametre kParametres[] = {{"Plafond", 1}, {"Dr", 2},      {"Tr", 3},      {"Mro", 4},
                                 {"Pmss", 5},    {"Tm", 6},      {"Forfait", 7}, {"Tct", 8}};

// For the act target and the case "Ad" the path ends in "Consignes|ListeActes|Acte|ConsigneAd";
// callers append "|Code" or "|Params|" and a name.
std::string consigne(const Cible& c, const Cas& k) {
  return CONSIGNES + c.element + "|Consigne" + k.suffixe;
}

// The signature paths under an answer element (prefixes play no part).
std::string digest(const std::string& racine) {
  // Several Reference elements share this one path; cles_signature tells their digests apart by
  // rank.
  return racine + "Signature|SignedInfo|Reference|DigestValue";
}
std::string valeur_signature(const std::string& racine) { return racine + "Signature|SignatureValue"; }
std::string certificat(const std::string& racine) {
  return racine + "Signature|KeyInfo|X509Data|X509Certificate";
}
// Ends in a bar: callers append the leaf, one of which is itself called Service.
std::string service(const std::string& racine) {
  return racine + "ContexteReponse|ListeServicesSuivants|Service|";
}

// ---------------------------------------------------------------------------------------------
// Writing helpers

void ligne(LectureReponse& l, std::string_view libelle, const char* v) {
  // An absent value drops the whole line, label included, so callers can pass on what valeur
  // answers without testing it.
  if (v == nullptr) return;
  l.texte(libelle);
  l.brut(v);
}
void ligne_iso(LectureReponse& l, std::string_view libelle, const char* v) {
  if (v == nullptr) return;
  l.texte(libelle);
  l.iso(v);
}
// Writes the key whatever `v` is; cle_si is the variant that leaves it out on null. The line break
// comes before the key and none after the value, so a later call can continue the same line.
void cle(LectureReponse& l, std::string_view nom, const char* v) {
  l.texte("\n");
  l.texte(nom);
  l.texte("=");
  l.brut(v);
}
void cle_si(LectureReponse& l, std::string_view nom, const char* v) {
  if (v != nullptr) cle(l, nom, v);
}
// The insurer's comment: free text of the answer (UTF-8) shown to the user from the flux file,
// which is Windows-1252.
void ligne_commentaire(LectureReponse& l, const char* v) {
  if (v == nullptr) return;
  l.texte("\nCommentaire : ");
  l.windows1252(v);
}
// Goes through the Windows-1252 conversion like the readable comment line, where the other keys
// copy their value with brut.
void cle_commentaire_si(LectureReponse& l, const char* v) {
  if (v == nullptr) return;
  l.texte("\nCommentaire=");
  l.windows1252(v);
}
void cle_iso_si(LectureReponse& l, std::string_view nom, const char* v) {
  if (v == nullptr) return;
  l.texte("\n");
  l.texte(nom);
  l.texte("=");
  l.iso(v);
}

// Base64 values of the signature come folded on several lines: CR and LF are removed.
std::string sans_sauts(const char* v) {
  std::string s;
  // A null text gives an empty one, and characters other than CR and LF are kept as they are.
  for (const char* p = v; p != nullptr && *p != '\0'; ++p)
    if (*p != '\r' && *p != '\n') s += *p;
  return s;
}

// A parameter value read as a decimal number ('.' or ',' as decimal mark, optional sign and
// exponent) scaled and rounded to the nearest integer, halves away from zero; nothing when it
// does not read as a number (or is beyond any sensible amount).
std::string mise_a_l_echelle(const char* v, double facteur) {
  // An absent value and an unreadable one both give an empty text, never "0".
  if (v == nullptr) return {};
  std::string s = v;
  // With '.' as the only mark, "12,50" scaled by 100 gives 1250. A text with both marks, such as
  // "1.234,5", becomes "1.234.5", is read only up to the second point and is therefore refused
  // below.
  for (char& c : s)
    if (c == ',') c = '.';
  const char* debut = s.c_str();
  while (*debut == ' ') ++debut;
  // A blank value has to leave here: strtod would answer 0 with `fin` already on the terminator,
  // and the checks below would let it through as "0".
  if (*debut == '\0') return {};
  char* fin = nullptr;
  const double x = std::strtod(debut, &fin);
  while (fin && *fin == ' ') ++fin;
  // After trailing spaces the reading must have reached the end of the text, so "12 EUR" is
  // refused instead of being read as 12.
  if (fin == nullptr || *fin != '\0' || !std::isfinite(x)) return {};
  // Only decimal text: strtod also reads "inf", "nan" and hexadecimal forms.
  for (const char* p = debut; p < fin; ++p)
    if (!std::strchr("0123456789+-.eE ", *p)) return {};
  const double r = x * facteur;
  // The bound also keeps the result well inside what llround can return in 64 bits.
  if (std::fabs(r) > 1e15) return {};
  return std::to_string(std::llround(r));
}

// A file of the interface directory, 0600; skipped when it cannot be written. The file of an
// earlier answer is removed first: it never stands for this one's.
void ecrire_fichier(const char* nom, std::string_view octets) {
  namespace pf = thelvane::plateforme;
  const std::string chemin = Chemin_FichierInterfaceTexte(nom);
  std::remove(chemin.c_str());
  pf::remplacer_fichier(chemin, octets, pf::mode_sous_masque(kModeFichiersAMC));
}

// The bytes of the extraction in progress, or nothing.
std::string resultat_extraction(int32_t* decalage = nullptr) {
  // To be called between an extraction's start and its end. The bytes are copied, so the text
  // stays usable after the end call. `decalage` is set only when there is a result; otherwise the
  // caller's value stands.
  const ResultatExtractionXML* r = ExtraitXML_Resultat();
  if (r == nullptr || r->octets == nullptr || r->taille < 0) return {};
  if (decalage) *decalage = r->decalage;
  return std::string(r->octets, static_cast<std::size_t>(r->taille));
}

// A fragment re-serialised with the namespace declaration on its first element.
std::string reecrire(const std::string& fragment, const char* espace) {
  // No handle passes between these calls, so their order matters: start, walk, copy of the output,
  // then end. The copy is made first because the output belongs to the rewriting that
  // ReecritureXML_Fin closes.
  ReecritureXML_Debut(espace);
  ParcourirTexteXML(fragment.data(), fragment.size(), 0, ReecritureXML_Balise,
                    ReecritureXML_Texte);
  std::string sortie;
  if (Tampon* t = ReecritureXML_Sortie(); t != nullptr && t->texte != nullptr)
    sortie.assign(t->texte, t->longueur);
  ReecritureXML_Fin();
  return sortie;
}

// The whole element at `cible` (prefix-free path), with its offset; empty when absent.
std::string element(std::string_view reponse, const std::string& cible, int32_t* decalage) {
  // Same sequence as the rewriting: start, one walk from the first byte, copy of the result, end.
  // Each call walks the whole answer again.
  ExtraitXML_ElementDebut(cible.c_str());
  ParcourirTexteXML(reponse.data(), reponse.size(), 0, ExtraitXML_ElementBalise,
                    ExtraitXML_ElementTexte);
  std::string e = resultat_extraction(decalage);
  ExtraitXML_ElementFin();
  return e;
}

// The signed answer's files: `nom` is "ReponseIdb" or "ReponseClc".
void ecrire_fichiers_signes(LectureReponse& l, const std::string& nom) {
  const std::string_view reponse = l.reponse();
  const std::string signature = "Envelope|Body|" + nom + "|Signature";

  // The Body's content and the Signature element are extracted by two separate walks over the same
  // answer. Their offsets are what lets ExtraitXML_Retirer find the signature inside the content.
  ExtraitXML_ContenuDebut("Envelope|Body");
  ParcourirTexteXML(reponse.data(), reponse.size(), 0, ExtraitXML_ContenuBalise,
                    ExtraitXML_ContenuTexte);
  int32_t decalageContenu = 0;
  const std::string contenu = resultat_extraction(&decalageContenu);
  ExtraitXML_ContenuFin();

  int32_t decalageSignature = 0;
  const std::string elementSignature = element(reponse, signature, &decalageSignature);
  if (!contenu.empty()) {
    std::string signe = contenu;
    if (!elementSignature.empty()) {
      Tampon* sans = NouveauTampon();
      // Emptied before the removal is tried: if the buffer cannot be had or the removal fails,
      // `signe` stays empty and the file is not written, instead of being written with the
      // signature still in it. An answer without a signature skips this block and keeps its
      // content whole.
      signe.clear();
      if (sans != nullptr &&
          ExtraitXML_Retirer(contenu.data(), static_cast<int32_t>(contenu.size()), decalageContenu,
                             decalageSignature, static_cast<int32_t>(elementSignature.size()),
                             sans) &&
          sans->texte != nullptr)
        signe.assign(sans->texte, sans->longueur);
      // The text was copied into `signe` just above, so the buffer can go.
      LibererTampon(sans);
    }
    if (!signe.empty()) ecrire_fichier((nom + ".xml").c_str(), reecrire(signe, kEspaceAMC));
  }
  // Only there because element() takes it; these two offsets are not used.
  int32_t d = 0;
  const std::string keyInfo = element(reponse, signature + "|KeyInfo", &d);
  if (!keyInfo.empty()) ecrire_fichier("KeyInfo.xml", reecrire(keyInfo, kEspaceSignature));
  const std::string signedInfo = element(reponse, signature + "|SignedInfo", &d);
  if (!signedInfo.empty()) ecrire_fichier("SignedInfo.xml", reecrire(signedInfo, kEspaceSignature));
  ecrire_fichier((nom + "_recue.xml").c_str(), reponse);
}

// The signer's certificate: line breaks removed, padded with '=' to a multiple of four, decoded.
void ecrire_certificat(const std::string& base64) {
  // Ten characters receive "==" and make twelve. A text already at twelve with no padding receives
  // the CR as its thirteenth.
  std::string t = base64;
  while (t.size() % 4 != 0) t += '=';
  // The decoder ends a text on '=' padding or on CR.
  if (t.empty() || t.back() != '=') t += '\r';
  // Three bytes for each full group of four, and three more as margin: 13 characters give 13 / 4 *
  // 3 + 3 = 12 bytes, for 9 of real content.
  std::vector<uint8_t> der(t.size() / 4 * 3 + 3);
  const int64_t n = Base64_Decoder(der.data(), t.c_str());
  if (n > 0) ecrire_fichier("CertAMC.der", std::string_view(reinterpret_cast<const char*>(der.data()),
                                                            static_cast<std::size_t>(n)));
}

// Digest1, Digest2, Signature and Certificat of a signed answer, line breaks removed.
void cles_signature(LectureReponse& l, const std::string& racine) {
  // Digest1 and Digest2 are the first and second values found at the same path, in the order of
  // the answer. Later ones are not written.
  const std::string d = digest(racine);
  if (const char* v = l.valeur(d, 1)) cle(l, "Digest1", sans_sauts(v).c_str());
  if (l.nombre(d) >= 2) cle(l, "Digest2", sans_sauts(l.valeur(d, 2)).c_str());
  if (const char* v = l.valeur(valeur_signature(racine)))
    cle(l, "Signature", sans_sauts(v).c_str());
  if (const char* v = l.valeur(certificat(racine))) {
    // The key and the file are made from the same stripped text, so both carry the same
    // certificate.
    const std::string c = sans_sauts(v);
    cle(l, "Certificat", c.c_str());
    ecrire_certificat(c);
  }
}

void ligne_service_suivant(LectureReponse& l, const std::string& racine) {
  const std::string s = service(racine);
  // The Service value commands the whole line: without it the other three are not shown, even if
  // present.
  if (!l.present(s + "Service")) return;
  l.texte("\nService suivant : ");
  l.brut(l.valeur(s + "Service"));
  l.texte(" avec AMC : ");
  l.brut(l.valeur(s + "NumAmc"));
  l.texte(", convention : ");
  l.brut(l.valeur(s + "CodeTypeConv"));
  l.texte(" critère secondaire : "_w1252);
  l.brut(l.valeur(s + "CritereSecondaire"));
}

void cles_service_suivant(LectureReponse& l, const std::string& racine) {
  const std::string s = service(racine);
  // Same condition as the readable line, but here each of the other three values is left out
  // separately when absent.
  if (!l.present(s + "Service")) return;
  cle(l, "Service", l.valeur(s + "Service"));
  cle_si(l, "Service_AMC", l.valeur(s + "NumAmc"));
  cle_si(l, "Service_typeConv", l.valeur(s + "CodeTypeConv"));
  cle_si(l, "Service_CSR", l.valeur(s + "CritereSecondaire"));
}

// ---------------------------------------------------------------------------------------------
// Directory answer

void ecrire_annuaire(LectureReponse& l) {
  // Read once and kept, since the date opens the readable text and also decides, at the end,
  // whether the SELAMC section is written.
  const char* date = l.valeur(Z + "reponse|date_reponse");
  if (date != nullptr) {
    l.texte("Réponse : \nDate réponse : "_w1252);
    l.brut(date);
  }
  if (l.present(Z + "etat_demande|code_retour")) {
    l.texte("\nAnnuaire interrogé : "_w1252);
    l.brut(l.valeur(Z + "etat_demande|url_annuaire"));
    l.texte("\nCode retour : ");
    l.brut(l.valeur(Z + "etat_demande|code_retour"));
    const char* message = l.valeur(Z + "etat_demande|message");
    // An error type turns the message into the second half of an "Erreur" line; without a type the
    // message has its own line, and only when it is not empty.
    if (const char* type = l.valeur(Z + "etat_demande|type_ko")) {
      l.texte("\nErreur : ");
      l.brut(type);
      l.texte(" - ");
      l.plie(message);
    } else if (message != nullptr && *message != '\0') {
      l.texte("\nMessage : ");
      l.plie(message);
    }
  }
  const int32_t n = l.nombre(ITEM + "*");
  if (n > 0) {
    l.texte("\n\nListe des URL :\n");
    for (int32_t k = 1; k <= n; ++k) {
      // The value is dropped: the call is made to select item k, which entrer_portee then takes as
      // the scope. The two must stay in this order.
      l.valeur(ITEM + "*", k);
      l.entrer_portee();
      l.texte("> ");
      for (int32_t m = 1; m <= n; ++m) l.brut(l.dans_portee(ITEM + "resultat", m));
      // Ranks count over the whole answer, not within an item. If the first of three items has no
      // such value, the second item's has rank 1, so each rank is tried and the scope keeps those
      // that belong to item k.
      for (int32_t m = 1; m <= n; ++m)
        if (const char* v = l.dans_portee(ITEM + "code_type_convention", m)) {
          l.texte("\n   pour ");
          l.brut(v);
        }
      for (int32_t m = 1; m <= n; ++m)
        if (const char* v = l.dans_portee(ITEM + "code_csr", m)) {
          l.texte(" - ");
          l.brut(v);
        }
      for (int32_t m = 1; m <= n; ++m)
        if (const char* v = l.dans_portee(ITEM + "libelle_csr", m)) {
          l.texte(" (");
          l.brut(v);
          l.texte(")");
        }
      l.texte("\n");
    }
    // Leaves the last item's scope before the section is written.
    l.initialiser_portee();
  }
  // The readable lines above may exist without a date; the section may not.
  if (date == nullptr) return;
  l.texte("\n[SELAMC]");
  cle(l, "Date", date);
  cle(l, "Code_retour", l.valeur(Z + "etat_demande|code_retour"));
  cle(l, "Annuaire", l.valeur(Z + "etat_demande|url_annuaire"));
  if (n > 0) {
    l.texte("\nNb=");
    l.entier(n);
  }
  // Only one value per key is written, however large Nb is; the complete list is in the readable
  // text.
  cle_si(l, "URL", l.valeur(ITEM + "resultat"));
  cle_si(l, "Type_convention", l.valeur(ITEM + "code_type_convention"));
  // The label is written only along with its criterion, never alone.
  if (const char* csr = l.valeur(ITEM + "code_csr")) {
    cle(l, "Critere_secondaire", csr);
    cle_si(l, "Libelle", l.valeur(ITEM + "libelle_csr"));
  }
}

// ---------------------------------------------------------------------------------------------
// Rights and instructions answer

void ecrire_idb_lisible(LectureReponse& l) {
  // Each line depends on its own value, so another kind of answer passes through here and writes
  // nothing.
  if (l.present(I_ID)) l.texte("Réponse : "_w1252);
  ligne(l, "\nId demande : ", l.valeur(I + "IdDemande"));
  ligne(l, "\nNuméro AMC : "_w1252, l.valeur(I + "BeneficiaireDeSoins|NumAmc"));
  ligne(l, "\nNuméro adhérent : "_w1252, l.valeur(I + "BeneficiaireDeSoins|NumAdh"));
  ligne_iso(l, "\nDate de début couverture AMC : "_w1252,
            l.valeur(I + "BeneficiaireDeSoins|InfoContrat|DateDebutCouverture"));
  ligne_iso(l, "\nDate de fin couverture AMC : ",
            l.valeur(I + "BeneficiaireDeSoins|InfoContrat|DateFinCouverture"));
  ligne(l, "\nNature de PJ AMC : ", l.valeur(I + "ContexteReponse|NaturePjAmc"));
  for (const Cible& c : kCibles) {
    ligne(l, c.entete, l.valeur(CONSIGNES + c.element + "|Code"));
    for (const Cas& k : kCas) {
      const std::string base = consigne(c, k);
      ligne(l, k.libelle, l.valeur(base + "|Code"));
      // An instruction without parameters gets no heading.
      if (!l.present(base + "|Params|*")) continue;
      l.texte("\nParamètres :"_w1252);
      // Follows the table's order, not the answer's: a ceiling of 50 and a Tr of 0.7 read
      // "Plafond=50 Tr=0.7" whichever came first.
      for (const Parametre& p : kParametres)
        if (const char* v = l.valeur(base + "|Params|" + p.nom)) {
          l.texte(" ");
          l.texte(p.nom);
          l.texte("=");
          l.brut(v);
        }
    }
  }
  ligne(l, "\nNuméro d'engagement : "_w1252, l.valeur(I + "Engagement|NumEngagement"));
  ligne_iso(l, "\nDate fin de l'engagement : ", l.valeur(I + "Engagement|DateFinEng"));
  ligne_commentaire(l, l.valeur(I + "Commentaire"));
  ligne_service_suivant(l, I);
}

// The formula parameters of one instruction: "$8", the ceiling ×100 as marker 1 ("$1$0" without
// one), then each other parameter present ×10000 as its marker.
void encodage_parametres(LectureReponse& l, const std::string& base) {
  // A ceiling of 50 and a Tr of 0.7 give "$8$1$5000$3$7000"; without the ceiling, "$8$1$0$3$7000".
  // A value that is present but does not read as a number leaves its marker with nothing after it.
  l.texte("$8");
  const char* plafond = l.valeur(base + "|Params|Plafond");
  l.texte("$1$");
  l.texte(plafond ? mise_a_l_echelle(plafond, 100) : "0");
  for (const Parametre& p : kParametres) {
    // The ceiling is already written, with its own scale of 100.
    if (p.marqueur == 1) continue;
    const char* v = l.valeur(base + "|Params|" + p.nom);
    if (v == nullptr) continue;
    l.texte("$" + std::to_string(p.marqueur) + "$");
    l.texte(mise_a_l_echelle(v, 10000));
  }
}

// The first keys of a signed answer's section: its header, Id, VersionTable, Iddemande, AMC, Adh.
void cles_entete(LectureReponse& l, std::string_view section, const std::string& racine,
                 const std::string& id, const std::string& version, const char* idDemande) {
  l.texte("\n[");
  l.texte(section);
  l.texte("]");
  // Written without a test because both callers check that the Id is present before coming here.
  cle(l, "Id", l.valeur(id));
  cle_si(l, "VersionTable", l.valeur(version));
  cle_si(l, "Iddemande", l.valeur(racine + idDemande));
  cle_si(l, "AMC", l.valeur(racine + "BeneficiaireDeSoins|NumAmc"));
  cle_si(l, "Adh", l.valeur(racine + "BeneficiaireDeSoins|NumAdh"));
}

void ecrire_idb_section(LectureReponse& l) {
  cles_entete(l, "IDB", I, I_ID, I_VERSION, "IdDemande");
  cle_iso_si(l, "Date1", l.valeur(I + "BeneficiaireDeSoins|InfoContrat|DateDebutCouverture"));
  cle_iso_si(l, "Date2", l.valeur(I + "BeneficiaireDeSoins|InfoContrat|DateFinCouverture"));
  for (const Cible& c : kCibles)
    for (const Cas& k : kCas) {
      const std::string base = consigne(c, k);
      // Opens two lines named after the target's code and the case. For a target "OPT", the case
      // "Ad" and an action "3" they are "ActionOPTAd=3" and "ParamètresOPTAd=", the second left
      // open for encodage_parametres, which writes no key of its own.
      if (const char* code = l.valeur(base + "|Code")) {
        const char* cible = l.valeur(CONSIGNES + c.element + "|Code");
        l.texte("\nAction");
        l.brut(cible);
        l.texte(k.suffixe);
        l.texte("=");
        l.brut(code);
        l.texte("\nParamètres"_w1252);
        l.brut(cible);
        l.texte(k.suffixe);
        l.texte("=");
      }
      if (l.present(base + "|Params|*")) encodage_parametres(l, base);
    }
  cles_service_suivant(l, I);
  cle_si(l, "Traitement", l.valeur(I + "ContexteReponse|IndicateurTrt"));
  cle_si(l, "PJ_AMC", l.valeur(I + "ContexteReponse|NaturePjAmc"));
  cle_si(l, "Engagement", l.valeur(I + "Engagement|NumEngagement"));
  cle_iso_si(l, "Date_fin_engagement", l.valeur(I + "Engagement|DateFinEng"));
  cle_commentaire_si(l, l.valeur(I + "Commentaire"));
  cles_signature(l, I);
}

void ecrire_idb(LectureReponse& l) {
  ecrire_idb_lisible(l);
  // What follows concerns signed answers only. CertAMC.der is not among the files written on the
  // next line: it comes from the section, through cles_signature.
  if (!l.present(I_ID)) return;
  ecrire_fichiers_signes(l, "ReponseIdb");
  ecrire_idb_section(l);
}

// ---------------------------------------------------------------------------------------------
// Commitment answer

// Every in-scope value of `chemin` of the billed act in scope, written by `ecrire`.
template <class F>
void valeurs_acte(LectureReponse& l, const std::string& chemin, int32_t a, F&& ecrire) {
  // An act may lack a value, which shifts the ranks of those after it. With three acts and no
  // reason on the first, the second act's reason has rank 1, so all ranks up to `a` are tried and
  // the scope decides. This bound is enough as long as an act holds at most one value of a path.
  for (int32_t m = 1; m <= a; ++m)
    if (const char* v = l.dans_portee(chemin, m)) ecrire(v);
}

// Makes billed act k the scope of the dans_portee calls that follow. valeur is called for the
// selection, not for its result, and has to come first.
void entrer_acte(LectureReponse& l, int32_t k) {
  l.valeur(ACTE_FACTURE + "*", k);
  l.entrer_portee();
}

void ecrire_clc(LectureReponse& l) {
  // Read once: it governs the heading, the files and the section, while the lists of acts depend
  // only on how many acts there are.
  const bool guide = l.present(M_ID);
  if (guide) l.texte("Réponse : "_w1252);
  ligne(l, "\nId demande : ", l.valeur(M + "IdDemandeClc"));
  ligne(l, "\nNuméro AMC : "_w1252, l.valeur(M + "BeneficiaireDeSoins|NumAmc"));
  ligne(l, "\nNuméro adhérent : "_w1252, l.valeur(M + "BeneficiaireDeSoins|NumAdh"));
  ligne(l, "\nIndicateur de traitement : ", l.valeur(M + "ContexteReponse|IndicateurTrt"));
  ligne(l, "\nNature de PJ AMC : ", l.valeur(M + "ContexteReponse|NaturePjAmc"));
  ligne(l, "\nNuméro d'engagement : "_w1252, l.valeur(M + "Engagement|NumEngagement"));
  ligne_iso(l, "\nDate fin de l'engagement : ", l.valeur(M + "Engagement|DateFinEngagement"));
  ligne_iso(l, "\nDate limite de facturation : ",
            l.valeur(M + "Engagement|DateLimiteFacturation"));
  ligne_commentaire(l, l.valeur(M + "Commentaire"));
  ligne_service_suivant(l, M);
  if (guide) ecrire_fichiers_signes(l, "ReponseClc");

  const std::string INFO = ACTE_FACTURE + "InfoActe|";
  const std::string TRT = ACTE_FACTURE + "TraitementAmc|";
  // Serves three times: as the number of acts, as the highest rank tried in valeurs_acte, and as
  // the condition of both lists.
  const int32_t a = l.nombre(ACTE_FACTURE + "*");
  if (a > 0) {
    l.texte("\n\nListe des actes de la facture :\n");
    for (int32_t k = 1; k <= a; ++k) {
      entrer_acte(l, k);
      l.texte("> ");
      valeurs_acte(l, INFO + "CodeActe", a, [&](const char* v) { l.brut(v); });
      l.texte(" : ");
      valeurs_acte(l, INFO + "BrRo", a, [&](const char* v) { l.brut(v); });
      l.texte(" -> ");
      valeurs_acte(l, TRT + "MontantAmc", a, [&](const char* v) { l.brut(v); });
      l.texte(" / ");
      valeurs_acte(l, TRT + "Motif", a, [&](const char* v) {
        l.texte("(");
        l.brut(v);
        l.texte(")");
      });
      valeurs_acte(l, TRT + "Commentaire", a, [&](const char* v) { l.plie(v); });
      l.texte("\n");
    }
    // The header keys below concern the whole answer, so the last act must not remain the scope.
    l.initialiser_portee();
  }

  if (guide) {
    cles_entete(l, "CLC", M, M_ID, M_VERSION, "IdDemandeClc");
    cle_si(l, "Traitement", l.valeur(M + "ContexteReponse|IndicateurTrt"));
    cle_si(l, "PJ_AMC", l.valeur(M + "ContexteReponse|NaturePjAmc"));
    cle_si(l, "Engagement", l.valeur(M + "Engagement|NumEngagement"));
    cle_iso_si(l, "Fin_engagement", l.valeur(M + "Engagement|DateFinEngagement"));
    cle_iso_si(l, "Limite_facturation", l.valeur(M + "Engagement|DateLimiteFacturation"));
    cle_commentaire_si(l, l.valeur(M + "Commentaire"));
    cles_service_suivant(l, M);
    cles_signature(l, M);
  }
  if (a > 0) {
    // One key per column, with the acts in the same order in all three. Each act keeps its place
    // even without a value: amounts 10.00, none and 5.00 give "10.00++5.00", so the reader can
    // match the nth amount with the nth reason.
    for (const auto& [nom, chemin] : {std::pair{"Montant_remboursable", TRT + "MontantAmc"},
                                      std::pair{"Motif", TRT + "Motif"},
                                      std::pair{"Commentaires", TRT + "Commentaire"}}) {
      l.texte("\n");
      l.texte(nom);
      l.texte("=");
      for (int32_t k = 1; k <= a; ++k) {
        if (k > 1) l.texte("+");
        entrer_acte(l, k);
        valeurs_acte(l, chemin, a, [&](const char* v) { l.brut(v); });
      }
    }
    // Leaves the scope of the last act once the three columns are written.
    l.initialiser_portee();
  }
}

}  // namespace

// Adds to `c` the paths that the writers above look up. The two sides have to be kept in step: a
// path newly read by a writer needs its entry here. The paths are built with the same helpers and
// tables, so their spelling cannot drift apart.
void surveiller_complementaires(std::vector<std::string>& c) {
  for (const char* p : {"reponse|date_reponse", "etat_demande|code_retour",
                        "etat_demande|url_annuaire", "etat_demande|type_ko", "etat_demande|message"})
    c.push_back(Z + p);
  for (const char* p : {"*", "resultat", "code_type_convention", "code_csr", "libelle_csr"})
    c.push_back(ITEM + p);

  // Both signed answers share these element names, so each contributes the same 13 paths under its
  // own root: 6 values, 4 for the next service and 3 for the signature.
  for (const std::string& r : {I, M}) {
    for (const char* p : {"BeneficiaireDeSoins|NumAmc",
                          "BeneficiaireDeSoins|NumAdh", "ContexteReponse|NaturePjAmc",
                          "ContexteReponse|IndicateurTrt", "Engagement|NumEngagement",
                          "Commentaire"})
      c.push_back(r + p);
    for (const char* p : {"Service", "NumAmc", "CodeTypeConv", "CritereSecondaire"})
      c.push_back(service(r) + p);
    c.push_back(digest(r));
    c.push_back(valeur_signature(r));
    c.push_back(certificat(r));
  }
  for (const std::string& p : {I_ID, I_VERSION, M_ID, M_VERSION}) c.push_back(p);
  // The end of the commitment is DateFinEng in this answer but DateFinEngagement in the other,
  // which keeps it out of the shared list.
  for (const char* p : {"IdDemande", "BeneficiaireDeSoins|InfoContrat|DateDebutCouverture",
                        "BeneficiaireDeSoins|InfoContrat|DateFinCouverture",
                        "Engagement|DateFinEng"})
    c.push_back(I + p);
  // Each target adds its code and, for each of the three cases, a code, the wildcard and eight
  // parameters: 1 + 3 * 10 = 31 paths, 93 for the three targets. An entry added to a table is
  // watched without any change here.
  for (const Cible& cb : kCibles) {
    c.push_back(CONSIGNES + cb.element + "|Code");
    for (const Cas& k : kCas) {
      const std::string base = consigne(cb, k);
      c.push_back(base + "|Code");
      c.push_back(base + "|Params|*");
      for (const Parametre& p : kParametres) c.push_back(base + "|Params|" + p.nom);
    }
  }
  for (const char* p : {"IdDemandeClc", "Engagement|DateFinEngagement",
                        "Engagement|DateLimiteFacturation"})
    c.push_back(M + p);
  // The wildcard is what the acts are counted and selected by; the paths after it give their
  // values.
  c.push_back(ACTE_FACTURE + "*");
  for (const char* p : {"InfoActe|CodeActe", "InfoActe|BrRo", "TraitementAmc|MontantAmc",
                        "TraitementAmc|Motif", "TraitementAmc|Commentaire"})
    c.push_back(ACTE_FACTURE + p);
}

// The three writers run for any answer, without first finding out its kind: each one writes only
// what it finds present. Their order is the order of the sections in the output.
void ecrire_complementaires(LectureReponse& l) {
  ecrire_annuaire(l);
  ecrire_idb(l);
  ecrire_clc(l);
}

}  // namespace thelvane::teleservices
