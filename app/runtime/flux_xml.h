#pragma once
// Profile files as XML flux files, the form in which host programs exchange them when setting
// FluxXML of section "Paramètres" is "O".
//
// Flux layout (ISO-8859-1, every line ended by a single CR):
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <PS.par>                         the root: the .par file name with its extension
//   <PS>                             a plain section
//   <Nom>value</Nom>                 a key; '&', '<' and '>' of the value written as entities
//   </PS>
//   <Actes>                          a run of indexed sections [Acte_1], [Acte_2]...
//   <Acte id="1">
//   <Code>C</Code>
//   </Acte>
//   <Acte id="2">
//   ...
//   </Actes>
//   </PS.par>
// A section is indexed when its name holds '_' and the part after the last '_' is digits only
// (an empty part counts) and the part before it is not empty; its base, the name before that
// '_', names the items and, with an "s", the group. Names keep at most 63 bytes (31 for a base).
//
// Element names (the root, sections, bases and keys): a name that is an XML name as the file's
// ISO-8859-1 reads it is written as it stands, so "Paramètres" or "Prénom" keep their byte 0xE8
// or 0xE9. Any other byte becomes "_xHHHH_", its ISO-8859-1 code in four upper-case hexadecimal
// digits (the XML name encoding): "Code Postal" is written Code_x0020_Postal, "1er" _x0031_er.
// Names are written without ':' (_x003A_) so that readers applying namespaces take them too. A
// '_' that would make the following bytes read as such an escape is itself written _x005F_, so
// that every name reads back to the same bytes. A section with an empty name is left out with
// its keys, and so is a key whose name is empty once trimmed: no element can carry them.
//
// Reverse mapping by element depth (root 0): 1 a section; 2 a key, or with attributes an
// indexed section named element + "_" + the id value; 3 "element" an item of the key's
// '+'-separated list, another name a key of an indexed section (ignored in a plain one); deeper
// ignored. Element names are decoded from their "_xHHHH_" escapes (either case of hexadecimal
// digit; one above 00FF names no byte and stays as written) before they are cut to 63 bytes.
// Values are decoded from their entities and cut to 2 095 bytes. Control characters of a value
// that XML cannot carry (below 0x20 but the tab) are written as '?'.
//
// The converters keep their state process-wide: one conversion at a time.
#include <cstdint>
#include <string>
#include <string_view>

// Writes "<path without its last four characters>.xml"; 0 when the .par does not exist, else 1
// (also when the XML file cannot be written).
int ConvertirParEnXML(const char* chemin);
// Writes the .par named after the XML file (its last four characters replaced by ".par"),
// removed first unless the input itself ends with ".par"; 0 when the file does not exist or the
// document is not well formed (values met before the fault are written), 1 when read to its end.
int ConvertirXMLEnPar(const char* chemin);
// The same with an explicit target, always removed first.
int ConvertirXMLEnParVers(const char* chemin, const char* cible);
// Remembers the root element's name; 1 when the document was read to its end.
int LireNomRacineXML(const char* chemin);
const char* NomRacineXML();

namespace thelvane::flux {

// A profile name as an XML element name, and back (see above): nom_depuis_xml(nom_vers_xml(n))
// is n for every byte string n.
std::string nom_vers_xml(std::string_view nom);
std::string nom_depuis_xml(std::string_view nom);

}  // namespace thelvane::flux

// Capture of a complementary-insurer directory answer into a profile file: the caller opens
// the target through a file slot and hands it over, then passes each line of the answer.
// Lines before the first "[...]" line only count their length (leading blanks excluded) plus
// one; from it on every line is written followed by CR LF.
void ReponseAMC_Commencer(int32_t slot);
int ReponseAMC_LigneVersPar(const char* ligne, uint64_t longueur);
// The bytes skipped before the capture started.
int64_t ReponseAMC_OctetsIgnores();

// Appends "Demande effectuée pour le bénéficiaire : <Nom> <Prénom>\n" (section "Bénéficiaire"
// of the application profile) to the window.
void EcrireDemandeBeneficiaire(int64_t fenetre);
