object Form1: TTestForm
  object N1: TTestRecorder
    Tag = 1
    object N2: TTestControl
      Tag = 2
      object N3: TTestThrower
        Tag = 3
        object N4: TTestItem
          Tag = 4
          object N5: TTestRecorder
            Tag = 5
            object N6: TTestControl
              Tag = 6
              object N7: TTestThrower
                Tag = 7
                object N8: TTestItem
                  Tag = 8
                  object N9: TTestRecorder
                    Tag = 9
                    object N10: TTestControl
                      Tag = 10
                      object N11: TTestThrower
                        Tag = 11
                      end
                    end
                    object S9: TTestItem
                      Lines.Strings = (
                        'x' + 'y')
                    end
                  end
                end
              end
              object S6: TTestItem
                Lines.Strings = (
                  'x' + 'y')
              end
            end
          end
        end
        object S3: TTestItem
          Lines.Strings = (
            'x' + 'y')
        end
      end
    end
  end
end
